/*
 * Delivers a text to one Telegram chat by posting JSON to the Bot API's sendMessage method. The
 * chat id becomes a JSON number or string, the token becomes part of the URL path, and the awaited
 * answer is turned into a status. The message text must already be valid MarkdownV2, because
 * sending adds no escapes; the trade-closed formatter used here produces such text. The transport
 * holds the base address and the HTTP client, so a caller can supply its own instead of the
 * default.
 */
#include "notifications/telegram/telegram_notifier.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/address_setting.hpp"
#include "config/config.hpp"
#include "net/http_status.hpp"
#include "net/url.hpp"
#include "notifications/telegram/trade_message.hpp"
#include "utils/console_line.hpp"

namespace quorvel::notifications::telegram {
namespace {

void print(std::string_view line) { utils::print_console_line(line); }

// A signed decimal that fits 64 bits: an optional sign, then digits only.
std::optional<std::int64_t> chat_id_number(std::string_view text) {
  std::string_view digits = text;
  // Only one sign is dropped before the digit check: "+-5" fails on its second sign, and a lone
  // "-" fails as empty.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // std::from_chars reads a leading minus but no plus, so "+42" has to become "42" first.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow: 9223372036854775808 is one above the 64-bit maximum, so it is
  // reported as no number and stays a string.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "-1001" goes out as the number -1001, while "@channel" stays a JSON string.
nlohmann::json chat_id_value(const std::string& chat_id) {
  if (const auto number = chat_id_number(chat_id)) {
    print(fmt::format("📱 [TELEGRAM] Chat ID parsed as number: {}", *number));
    return *number;
  }
  print(fmt::format("📱 [TELEGRAM] Chat ID kept as string: {}", chat_id));
  return chat_id;
}

// The token goes into the path: percent-encoded, keeping the ":" of its
// "<bot id>:<secret>" form as the Bot API expects it.
std::string token_path_segment(std::string_view token) {
  std::string segment;
  for (;;) {
    // Each round encodes the part before the next colon and puts the colon back. Without a colon,
    // substr takes the whole rest and the loop ends.
    const auto colon = token.find(':');
    segment += net::percent_encode(token.substr(0, colon));
    if (colon == std::string_view::npos) return segment;
    segment += ':';
    token.remove_prefix(colon + 1);
  }
}

}  // namespace

TelegramTransport default_telegram_transport() {
  net::HttpClientOptions options;
  options.timeout = kTelegramRequestTimeout;
  return {config::address_setting(config::kTelegramApiUrlSetting, config::kDefaultTelegramApiUrl),
          net::HttpClient(std::move(options))};
}

TelegramNotifier::TelegramNotifier(std::string bot_token, std::string chat_id)
    : TelegramNotifier(std::move(bot_token), std::move(chat_id), default_telegram_transport()) {}

TelegramNotifier::TelegramNotifier(std::string bot_token, std::string chat_id, TelegramTransport transport)
    : bot_token_(std::move(bot_token)), chat_id_(std::move(chat_id)), transport_(std::move(transport)) {}

std::string TelegramNotifier::format_trade_closed_message(const TradeClosedNotification& trade,
                                                          const GlobalTradingStats& stats) const {
  // The namespace is needed: the bare name would find this member and call it again without end.
  return telegram::format_trade_closed_message(trade, stats);
}

// The task uses the notifier's members, so the notifier must outlive it.
runtime::Task<runtime::Status> TelegramNotifier::send_message(std::string text) const {
  print("📱 [TELEGRAM] Sending message to Telegram API...");
  print(fmt::format("📱 [TELEGRAM] Bot token length: {}", bot_token_.size()));
  print(fmt::format("📱 [TELEGRAM] Chat ID: {}", chat_id_));
  const nlohmann::json body = {{"chat_id", chat_id_value(chat_id_)},
                               {"disable_web_page_preview", true},
                               {"parse_mode", "MarkdownV2"},
                               {"text", std::move(text)}};
  const std::string url = transport_.api_url + "/bot" + token_path_segment(bot_token_) + "/sendMessage";
  // The replace handler turns invalid UTF-8, which an outside token name may contain, into U+FFFD;
  // the default handler would throw. Emoji stay plain UTF-8.
  const std::string json_text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const runtime::Result<net::HttpResponse> answer = co_await transport_.client.send(net::HttpRequest::post_json(url, json_text));
  if (!answer.ok()) {
    print(fmt::format("❌ [TELEGRAM] Failed to send request: {}", answer.error()));
    co_return runtime::Status::failure("Failed to send Telegram message: " + answer.error());
  }
  print(fmt::format("📱 [TELEGRAM] Response status: {}", net::status_text(answer->status)));
  if (answer->success()) {
    print("✅ [TELEGRAM] Message sent successfully!");
    co_return runtime::Status{};
  }
  const runtime::Result<std::string> reply = answer->text();
  const std::string shown = reply.ok() ? *reply : "Unknown error";
  print(fmt::format("❌ [TELEGRAM] API error response: {}", shown));
  co_return runtime::Status::failure("Telegram API error: " + shown);
}

}  // namespace quorvel::notifications::telegram
