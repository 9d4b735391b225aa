/*
 * Asks the Jupiter swap API for quotes and for unsigned swap transactions. The two quote calls
 * check the mint, build a "/quote" query and hand it to fetch_quote, which sends it and parses the
 * answer. get_swap_transaction takes such a quote back, posts it to "/swap" and parses the
 * transaction. Both paths send through send_to_swap_api and turn a failed step into an error
 * result whose text tells which step failed. The calls share just the two base addresses and the
 * HTTP client, which they leave unchanged.
 */
#include "swap/jupiter/jupiter_client.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "net/http_status.hpp"
#include "net/url.hpp"
#include "solana/lamports.hpp"
#include "swap/swap_api.hpp"
#include "swap/swap_api_gate.hpp"
#include "utils/console_line.hpp"
#include "utils/json/convert.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::swap::jupiter {

namespace {

const logging::Logger kLog{"quorvel_v2_lib::trading::jupiter"};

constexpr std::size_t kPreviewLength = 200;
constexpr std::string_view kBuyTag = "[JUPITER][BUY]";
constexpr std::string_view kSellTag = "[JUPITER][SELL]";

// The body of an answer that failed anyway: what could not be read counts as empty.
std::string body_or_empty(const net::HttpResponse& response) { return response.text().value_or(std::string()); }

// An absent value prints as None and 5000 as Some(5000), so a fee the API left out can be told
// from a fee of 0.
std::string debug_u64(const std::optional<std::uint64_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

// The limit counts bytes: a text of 200 is shown whole, one of 201 loses its last byte and gains
// "...".
std::string preview(const std::string& transaction) {
  if (transaction.size() <= kPreviewLength) return transaction;
  return transaction.substr(0, kPreviewLength) + "...";
}

// dump throws on a string that is not valid UTF-8. The printed payload then falls back to "{}", so
// a line meant for reading can't end the swap call with an exception.
std::string pretty_or_empty_object(const nlohmann::json& body) {
  try {
    return body.dump(2);
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

// Path and query are built as one piece without the base, because the callers need it twice: for
// the request and for the address they print. The amount is in the input mint's smallest units,
// lamports for a buy and token units for a sell. A slippage of 50 basis points means 0.5 %.
std::string quote_query(std::string_view input_mint, std::string_view output_mint, std::uint64_t amount,
                        std::uint32_t slippage_bps) {
  return net::append_query("/quote", {{"inputMint", std::string(input_mint)},
                                      {"outputMint", std::string(output_mint)},
                                      {"amount", std::to_string(amount)},
                                      {"slippageBps", std::to_string(slippage_bps)}});
}

}  // namespace

net::HttpClientOptions JupiterClient::default_http_options() {
  net::HttpClientOptions options;
  options.timeout = std::chrono::seconds(15);
  options.connect_timeout = std::chrono::seconds(10);
  options.user_agent = "Quorvel/1.0";
  return options;
}

// The configured base is read once, here, so a later change of the setting does not reach a client
// that already exists.
JupiterClient::JupiterClient() : JupiterClient(swap_v1_base_url(), default_http_options()) {}

// The base is copied into the quote address first and moved into the swap address second. Members
// are initialized in the order the class declares them, so exchanging those two declarations would
// copy from a string already moved away.
JupiterClient::JupiterClient(std::string base_url, net::HttpClientOptions http_options)
    : quote_base_url_(base_url), swap_base_url_(std::move(base_url)), http_client_(std::move(http_options)) {
  kLog.info("🔧 [JUPITER] Client initialized with {}s timeout",
            std::chrono::duration_cast<std::chrono::seconds>(http_client_.options().timeout).count());
}

// The mint is taken by value so that the coroutine's own frame holds it across suspension,
// whatever happens to the caller's string.
runtime::Task<runtime::Result<JupiterQuote>> JupiterClient::get_buy_quote(std::string token_mint, double sol_amount,
                                                                 std::uint32_t slippage_bps) const {
  const std::string entry = fmt::format("🎯 [JUPITER][BUY] FUNCTION ENTRY - token_mint={}, sol_amount={}, slippage_bps={}",
                                        token_mint, utils::plain_number(sol_amount), slippage_bps);
  utils::print_console_line(entry);
  kLog.info("{}", entry);
  // An invalid mint ends the call here, before the amount is converted and before a request goes
  // out.
  if (!is_account_address(token_mint)) co_return runtime::make_error("Invalid mint address");
  // The API counts in lamports, a billion to one SOL: 0.5 SOL is asked as 500000000.
  const std::uint64_t lamports = solana::sol_to_lamports(sol_amount);
  std::string appended = quote_query(kWrappedSolMint, token_mint, lamports, slippage_bps);
  // Built before the last line moves the query into fetch_quote; after that move its content can
  // no longer be relied on.
  const std::string shown = url_for_lines(quote_base_url_, appended);
  utils::print_console_line(fmt::format("🚀 [JUPITER][BUY] Calling URL: {}", shown));
  kLog.info("🚀 [JUPITER][BUY] Calling URL: {}", shown);
  co_return co_await fetch_quote(std::string(kBuyTag), std::move(appended));
}

runtime::Task<runtime::Result<JupiterQuote>> JupiterClient::get_sell_quote(std::string token_mint, std::uint64_t token_amount,
                                                                  std::uint32_t slippage_bps) const {
  if (!is_account_address(token_mint)) co_return runtime::make_error("Invalid mint address");
  // The reverse of a buy: the token is the input and wrapped SOL the output. The amount is already
  // in base units, so nothing is converted.
  std::string appended = quote_query(token_mint, kWrappedSolMint, token_amount, slippage_bps);
  kLog.info("🚀 [JUPITER][SELL] Calling: {}", url_for_lines(quote_base_url_, appended));
  co_return co_await fetch_quote(std::string(kSellTag), std::move(appended));
}

// Sends the request, checks the status, reads the body and parses it, in that order, and returns
// at the first step that fails. The tag marks the printed and logged lines and does not enter the
// returned errors, so a caller can't tell a buy from a sell by the error text.
runtime::Task<runtime::Result<JupiterQuote>> JupiterClient::fetch_quote(std::string tag, std::string appended) const {
  const runtime::Result<net::HttpResponse> sent =
      co_await send_to_swap_api(http_client_, net::HttpRequest::get(quote_base_url_ + appended));
  if (!sent.ok()) {
    kLog.error("❌ {} HTTP request failed: {}", tag, sent.error());
    co_return runtime::make_error(fmt::format("HTTP request failed: {}", sent.error()));
  }
  const net::HttpResponse& response = *sent;
  const std::string status = net::status_text(response.status);
  utils::print_console_line(fmt::format("🚀 {} Response status: {}", tag, status));
  // The API's own explanation travels in the error. If the body can't be read either, the error
  // still carries the status with an empty text after it.
  if (!response.success()) {
    const std::string body = body_or_empty(response);
    utils::print_console_line(fmt::format("❌ {} API error {}: {}", tag, status, body));
    co_return runtime::make_error(fmt::format("Jupiter API error {}: {}", status, body));
  }
  // With a success status an unreadable body is an error of its own; taken as empty, it would be
  // reported as bad JSON instead.
  const runtime::Result<std::string> body = response.text();
  if (!body.ok()) {
    utils::print_console_line(fmt::format("❌ {} Failed to read response: {}", tag, body.error()));
    co_return runtime::make_error(fmt::format("Failed to read response: {}", body.error()));
  }
  // "[JUPITER][BUY]" becomes "[JUPITER][BUY][QUOTE]".
  utils::print_console_line(fmt::format("📥 {}[QUOTE] Full response:", tag));
  utils::print_console_line(*body);
  runtime::Result<JupiterQuote> quote = JupiterQuote::deserialize(*body);
  if (!quote.ok()) {
    utils::print_console_line(fmt::format("❌ {} JSON parse error: {}", tag, quote.error()));
    co_return runtime::make_error(fmt::format("JSON parse error: {}", quote.error()));
  }
  utils::print_console_line(fmt::format("✅ {} Quote received: in={} out={} impact={}%", tag, quote->inAmount,
                                        quote->outAmount, quote->priceImpactPct));
  co_return quote;
}

runtime::Task<runtime::Result<JupiterSwapResponse>> JupiterClient::get_swap_transaction(JupiterQuote quote,
                                                                               std::string user_public_key,
                                                                               bool wrap_and_unwrap_sol) const {
  // The request needs the plain address; the printed line further down goes through url_for_lines
  // instead.
  const std::string url = swap_base_url_ + "/swap";
  runtime::Result<nlohmann::json> quote_value = quote.serialize();
  if (!quote_value.ok()) co_return runtime::make_error(fmt::format("Failed to serialize Jupiter quote: {}", quote_value.error()));
  // Every inner pair begins with a string, which makes nlohmann build an object from this list and
  // not an array. The quote value is moved in, so it must not be used after this statement.
  const nlohmann::json body{{"dynamicComputeUnitLimit", true}, {"dynamicComputeUnitPrice", true},
                            {"quoteResponse", std::move(quote_value).value()}, {"useSharedAccounts", false},
                            {"userPublicKey", user_public_key}, {"wrapAndUnwrapSol", wrap_and_unwrap_sol}};
  utils::print_console_line(fmt::format("🚀 [JUPITER][REQUEST][SWAP] URL={}", url_for_lines(swap_base_url_, "/swap")));
  utils::print_console_line("📤 [JUPITER][REQUEST][SWAP] Payload:");
  utils::print_console_line(pretty_or_empty_object(body));

  // The body sent is serialized separately from the indented text printed above, so the "{}"
  // fallback there never becomes the payload.
  const runtime::Result<net::HttpResponse> sent =
      co_await send_to_swap_api(http_client_, net::HttpRequest::post_json(url, utils::json::to_text(body)));
  if (!sent.ok()) {
    utils::print_console_line(fmt::format("❌ JUPITER NETWORK ERROR - Failed to call swap API: {}", sent.error()));
    co_return runtime::make_error(fmt::format("Network error: {}", sent.error()));
  }
  const std::string status = net::status_text(sent->status);
  // Read before the status is checked, because the body is printed for success and failure alike.
  // Unlike in fetch_quote, an unreadable body of a successful answer goes on to the parser as
  // empty text.
  const std::string text = body_or_empty(*sent);
  utils::print_console_line(fmt::format("📥 [JUPITER][RESPONSE][SWAP] Status: {}", status));
  utils::print_console_line("📥 [JUPITER][RESPONSE][SWAP] Body:");
  utils::print_console_line(text);
  if (!sent->success()) {
    utils::print_console_line(fmt::format("❌ JUPITER API ERROR - Swap Status {}: {}", status, text));
    co_return runtime::make_error(fmt::format("Jupiter swap API error {}: {}", status, text));
  }
  runtime::Result<JupiterSwapResponse> swap = JupiterSwapResponse::deserialize(text);
  if (!swap.ok()) {
    utils::print_console_line(fmt::format("❌ JUPITER ERROR - Failed to parse swap response: {}", swap.error()));
    co_return runtime::make_error(fmt::format("Failed to parse Jupiter swap response: {}", swap.error()));
  }
  // The length counts Base64 characters, four for every three bytes of the transaction: 400
  // characters stand for about 300 bytes.
  utils::print_console_line(fmt::format("✅ [JUPITER][PARSE][SWAP] transaction_len={} prioritization_fee={}",
                                        swap->swapTransaction.size(), debug_u64(swap->prioritizationFeeLamports)));
  utils::print_console_line(fmt::format("📜 [JUPITER][SWAP] Transaction preview: {}", preview(swap->swapTransaction)));
  co_return swap;
}

}  // namespace quorvel::swap::jupiter
