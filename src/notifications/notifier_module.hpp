// Notifications of closed trades through the messaging module, and the running trading statistics they quote.

#pragma once

#include <memory>
#include <string>

#include "notifications/trade_closed.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// The seam through which the trade-closed notification reaches the Telegram
// module: its notifier cell, its saved settings, its notifier and message.
// While no module is registered, a notification finds no notifier and no
// saved settings.
namespace quorvel::notifications {

// A configured sender. Copies handed out by the cell share one client.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // The message text; the notifier's own fields are not used.
  virtual std::string format_trade_closed_message(const TradeClosedNotification& trade,
                                                  const GlobalTradingStats& stats) const = 0;
  virtual runtime::Task<runtime::Status> send_message(std::string text) const = 0;
};
using NotifierHandle = std::shared_ptr<const Notifier>;

struct NotifierSettings {
  std::string bot_token;
  std::string chat_id;
};

class NotifierModule {
 public:
  virtual ~NotifierModule() = default;
  // The notifier held in the module's cell, null when none. Callers bound the wait.
  virtual runtime::Task<NotifierHandle> get_global_notifier() const = 0;
  // Replaces the held notifier. Callers bound the wait.
  virtual runtime::Task<void> set_global_notifier(NotifierHandle notifier) const = 0;
  // The saved bot token and chat id, or why they cannot be had. Reads the
  // settings file, so it blocks.
  virtual runtime::Result<NotifierSettings> load_config() const = 0;
  virtual NotifierHandle make_notifier(NotifierSettings settings) const = 0;
};

// What loading answers while no module is registered: no saved settings.
inline constexpr const char* kNoBotTokenSaved = "TELEGRAM_BOT_TOKEN not found in config";

// Null while none is registered.
std::shared_ptr<const NotifierModule> get_notifier_module();
// Replaces the registered module; null withdraws it.
void set_notifier_module(std::shared_ptr<const NotifierModule> module);

}  // namespace quorvel::notifications
