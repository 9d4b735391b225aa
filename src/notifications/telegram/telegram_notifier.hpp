#pragma once

#include <chrono>
#include <string>

#include "net/http_client.hpp"
#include "notifications/notifier_module.hpp"

namespace quorvel::notifications::telegram {

// A send that the Bot API leaves unanswered fails after this long: the test
// command sends while holding the notifier cell's read lock.
inline constexpr std::chrono::milliseconds kTelegramRequestTimeout{std::chrono::seconds(30)};

// Where and how a notifier reaches the Bot API.
struct TelegramTransport {
  std::string api_url;  // the base, without a trailing "/"
  net::HttpClient client;
};

// TELEGRAM_API_URL (else the public Bot API) with a 30 s request bound.
TelegramTransport default_telegram_transport();

// Sends messages to one chat through one bot. Copies share the client. Only
// the token's length is ever printed.
class TelegramNotifier final : public Notifier {
 public:
  TelegramNotifier(std::string bot_token, std::string chat_id);
  TelegramNotifier(std::string bot_token, std::string chat_id, TelegramTransport transport);

  std::string format_trade_closed_message(const TradeClosedNotification& trade,
                                          const GlobalTradingStats& stats) const override;
  // One MarkdownV2 message; fails with "Failed to send Telegram message: "
  // and the cause when no answer came, "Telegram API error: " and the body
  // for a status outside 2xx.
  runtime::Task<runtime::Status> send_message(std::string text) const override;

 private:
  std::string bot_token_;
  std::string chat_id_;
  TelegramTransport transport_;
};

}  // namespace quorvel::notifications::telegram
