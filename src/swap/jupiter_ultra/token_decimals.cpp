/*
 * Looks up how many decimals a token has by searching Jupiter's token list, and tries again while
 * the token is not found. Each attempt sends one request, reads the answer as JSON and scans it
 * for an entry with the exact mint; all failures inside an attempt look the same to the retry
 * loop. One entry point ends with a default when the attempts run out, the other wraps it in a
 * time limit and gives no value when that limit passes. No state is kept between calls.
 */
#include "swap/jupiter_ultra/token_decimals.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "net/url.hpp"
#include "runtime/time.hpp"
#include "swap/swap_api.hpp"
#include "swap/swap_api_gate.hpp"
#include "utils/console_line.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

// The mint of a search entry: `id`, or `address` in the search's older form.
bool names_mint(const nlohmann::json& token, const std::string& mint) {
  // Both keys are tried on the entry, so an `id` that differs does not hide an `address` that
  // matches.
  for (const char* key : {"id", "address"}) {
    const auto named = token.find(key);
    if (named != token.end() && named->is_string() && named->get_ref<const std::string&>() == mint) return true;
  }
  return false;
}

// The first element for the mint whose decimals fit: the mint compared
// byte for byte, the decimals a whole number from 0 to 255 (a larger one
// would be cut to its low byte). An empty answer knows no decimals.
std::optional<std::uint8_t> find_decimals(const nlohmann::json& tokens, const std::string& mint) {
  if (!tokens.is_array()) return std::nullopt;
  for (const nlohmann::json& token : tokens) {
    if (!token.is_object()) continue;
    const auto decimals = token.find("decimals");
    if (!names_mint(token, mint)) continue;
    // Negative and fractional numbers are not unsigned in the JSON library, so they are skipped
    // here, as is a missing field. The scan goes on, since a later entry for the same mint may be
    // usable.
    if (decimals == token.end() || !decimals->is_number_unsigned()) continue;
    const auto value = decimals->get<std::uint64_t>();
    if (value <= std::numeric_limits<std::uint8_t>::max()) return static_cast<std::uint8_t>(value);
  }
  return std::nullopt;
}

// One search; none when it fails for any reason.
runtime::Task<std::optional<std::uint8_t>> search_once(const UltraHttpClient& client, const std::string& mint) {
  net::HttpRequest request =
      net::HttpRequest::get(net::append_query(token_search_url(client.base_url), {{"query", mint}}));
  // The shorter limit wins: with the usual 45 s client a search gets 5 s, while a client set to 2
  // s keeps its 2 s.
  request.timeout = std::min<std::chrono::milliseconds>(kDecimalsRequestTimeout, client.http.options().timeout);
  const runtime::Result<net::HttpResponse> sent = co_await send_to_swap_api(client.http, std::move(request));
  // A cut-off body counts as a failed attempt, so no decimals are read from part of an answer.
  if (!sent.ok() || !sent->success() || !sent->body_complete()) co_return std::nullopt;
  // With exceptions turned off, bad JSON gives a discarded value, tested next, and does not throw
  // out of the coroutine.
  const nlohmann::json tokens = nlohmann::json::parse(sent->body, nullptr, false);
  if (tokens.is_discarded()) co_return std::nullopt;
  co_return find_decimals(tokens, mint);
}

}  // namespace

runtime::Task<std::uint8_t> fetch_token_decimals_jupiter(const UltraHttpClient& client, std::string mint) {
  if (!is_account_address(mint)) co_return kFallbackDecimals;
  for (int attempt = 1; attempt <= kDecimalsAttempts; ++attempt) {
    const std::optional<std::uint8_t> decimals = co_await search_once(client, mint);
    if (decimals) {
      utils::print_console_line(fmt::format("✅ [DECIMALS] Token {} found in Jupiter database with {} decimals (attempt {}/5)",
                                            mint, *decimals, attempt));
      co_return *decimals;
    }
    // No wait follows the last attempt, so five attempts have four waits between them, 240 s in
    // all besides the requests.
    if (attempt < kDecimalsAttempts) co_await runtime::sleep_for(kDecimalsRetryWait);
  }
  utils::print_console_line(fmt::format(
      "⚠️ [DECIMALS-FALLBACK] Token {} not found in Jupiter after 5 attempts (5 min) - Using default 9 decimals", mint));
  co_return kFallbackDecimals;
}

runtime::Task<std::optional<std::uint8_t>> fetch_token_decimals_within(runtime::Clock::duration limit,
                                                                       std::string mint) {
  const UltraHttpClient client = create_ultra_http_client();
  // The lookup borrows `client`, which lives in this coroutine's frame and so stays alive while
  // the wait below runs. A lookup that used up its attempts within `limit` gives 9 here, not an
  // empty value.
  const runtime::Result<std::uint8_t> fetched = co_await runtime::with_timeout(limit, fetch_token_decimals_jupiter(client, mint));
  if (!fetched.ok()) co_return std::nullopt;
  co_return *fetched;
}

}  // namespace quorvel::swap::jupiter_ultra
