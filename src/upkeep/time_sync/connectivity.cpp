/*
 * Tests for internet access by requesting the configured URLs in turn until one answers, and
 * reports a loss of access on the console and to the front end. The two halves are independent:
 * the check only returns a status, and the report is built from whatever error text its caller
 * passes in.
 */
#include "upkeep/time_sync/connectivity.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "events/event_emitter.hpp"
#include "net/http_client.hpp"
#include "utils/console_line.hpp"
#include "utils/text.hpp"

namespace quorvel::upkeep::time_sync {
namespace {

constexpr std::string_view kSiren = "🚨";
// Characters the error text is padded to in the banner. A longer text is not cut; it pushes the
// right-hand siren outwards.
constexpr std::size_t kErrorWidth = 41;

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// Counts code points, not bytes, so that non-ASCII errors are padded properly. A byte that does
// not decode counts as one, which also keeps the loop moving.
std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    char32_t code = 0;
    const std::size_t length = utils::decode_utf8(text, code);
    text.remove_prefix(length == 0 ? 1 : length);
    ++count;
  }
  return count;
}

std::string framed(std::size_t indent, std::string_view text, std::size_t trailing) {
  return fmt::format("{}{}{}{}{}", kSiren, blanks(indent), text, blanks(trailing), kSiren);
}

}  // namespace

runtime::Task<runtime::Status> check_internet_connectivity(const TimeSyncSettings& settings) {
  net::HttpClientOptions options;
  options.user_agent = "";
  options.timeout = settings.request_timeout;
  options.connect_timeout = settings.connect_timeout;
  options.ca_pem = settings.ca_pem;
  const net::HttpClient client(std::move(options));
  // Settings are not read after this copy, so the requests below do not depend on the caller's
  // object.
  const std::vector<std::string> endpoints = settings.connectivity_urls;
  // Endpoints are tried one after another, so the worst case is the sum of their time-outs. An
  // empty list goes straight to the failure.
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    const runtime::Result<net::HttpResponse> answer = co_await client.send(net::HttpRequest::get(endpoints[i]));
    if (answer.ok()) {
      // Silent when the first endpoint answers; index 1 is shown as endpoint 2.
      if (i > 0) utils::print_console_line(fmt::format("🌐 Internet connectivity confirmed via endpoint {}", i + 1));
      co_return runtime::Status{};
    }
    if (i == 0) utils::print_console_line("⚠️  Primary endpoint slow, trying alternatives...");
  }
  co_return runtime::Status::failure(std::string(kNoEndpointAnswered));
}

void report_no_internet(const std::string& error) {
  // The min keeps the unsigned subtraction from wrapping: 30 characters get 11 blanks, 50 get
  // none.
  const std::string padded = error + blanks(kErrorWidth - std::min(kErrorWidth, char_count(error)));
  const std::string line5 = framed(58, "", 0);
  const std::string lines[] = {
      "",
      " " + repeat(kSiren, 29),
      blanks(59) + std::string(kSiren),
      framed(9, "❌ NO INTERNET CONNECTION AVAILABLE ❌", 11),
      line5,
      framed(3, "Quorvel is a TRADING app that REQUIRES internet!", 6),
      line5,
      framed(3, "Please check your connection and restart the app", 6),
      line5,
      framed(3, "Error: " + padded, 1),
      line5,
      repeat(kSiren, 30),
      "",
  };
  for (const std::string& line : lines) utils::print_console_line(line);

  const auto events = events::get_event_emitter();
  // Without an emitter the banner already printed is the whole report.
  if (!events) return;
  const nlohmann::json payload = {{"type", "no_internet_critical"},
                                  {"message", "No internet connection - Trading app cannot function"},
                                  {"error", error},
                                  {"action_required", "Check internet connection and restart app"}};
  (void)events->emit("critical-error", payload);
}

}  // namespace quorvel::upkeep::time_sync
