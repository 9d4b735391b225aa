/*
 * Sends the message for a closed trade through a notifier it first has to find. The one held by
 * the registered module is preferred; if the module holds none, one is built from the saved
 * settings and stored for later calls. Having no notifier counts as success, so callers see an
 * error when the send itself fails.
 */
#include "notifications/notify_trade_closed.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "notifications/notifier_module.hpp"
#include "runtime/blocking.hpp"
#include "runtime/time.hpp"
#include "utils/console_line.hpp"

namespace quorvel::notifications {
namespace {

using namespace std::chrono_literals;

constexpr auto kCellReadWait = 2s;
constexpr auto kCellStoreWait = 500ms;

void print(std::string_view line) { utils::print_console_line(line); }

// A null module gives a failure here, which is why notifier_from_settings may use `module`
// unchecked once the settings are ok.
runtime::Result<NotifierSettings> load_saved_settings(std::shared_ptr<const NotifierModule> module) {
  if (!module) return runtime::Result<NotifierSettings>::failure(kNoBotTokenSaved);
  return module->load_config();
}

// A notifier made from the saved settings and stored in the cell, or null
// when the settings cannot be had.
runtime::Task<NotifierHandle> notifier_from_settings(std::shared_ptr<const NotifierModule> module) {
  print("📱 [TELEGRAM] Notifier not in memory, attempting to load from config...");
  // Loading reads a file and blocks, so it runs through spawn_blocking. The lambda holds its own
  // copy of the pointer, which leaves `module` usable below.
  auto load = [module] { return load_saved_settings(module); };
  runtime::Result<NotifierSettings> settings = co_await runtime::spawn_blocking(std::move(load));
  if (!settings.ok()) {
    print(fmt::format("📱 [TELEGRAM] No config found or failed to load: {} - Skipping notification", settings.error()));
    co_return nullptr;
  }
  print("📱 [TELEGRAM] Config loaded successfully, creating notifier instance");
  NotifierHandle notifier = module->make_notifier(std::move(settings).value());
  // The cell is given a copy of the handle, so the local one can still be returned and used when
  // storing times out.
  const runtime::Status stored = co_await runtime::with_timeout(kCellStoreWait, module->set_global_notifier(notifier));
  if (stored.ok()) {
    print("📱 [TELEGRAM] Notifier stored in memory successfully");
  } else {
    print("⚠️ [TELEGRAM] Timeout storing notifier in memory (proceeding anyway)");
  }
  co_return notifier;
}

runtime::Task<NotifierHandle> find_notifier(std::shared_ptr<const NotifierModule> module, const std::string& trade_id) {
  if (module) {
    runtime::Result<NotifierHandle> held = co_await runtime::with_timeout(kCellReadWait, module->get_global_notifier());
    // A time-out gives up at once and does not try the settings; an empty cell goes on to them.
    if (!held.ok()) {
      print("❌ [TELEGRAM] Timeout reading notifier from memory - skipping notification");
      co_return nullptr;
    }
    if (*held) {
      print(fmt::format("📱 [TELEGRAM] Notifier found in memory for trade {}", trade_id));
      co_return std::move(held).value();
    }
  }
  // Also reached without a module; loading then fails with kNoBotTokenSaved and the result is
  // null.
  co_return co_await notifier_from_settings(std::move(module));
}

}  // namespace

runtime::Task<runtime::Status> notify_trade_closed(TradeClosedNotification trade, GlobalTradingStats stats) {
  print(fmt::format("📱 [TELEGRAM] notify_trade_closed called for trade: {} in mode: {}", trade.trade_id, trade.mode));
  // `trade` is held by value in this coroutine's frame, so the reference to its id stays valid
  // while find_notifier is suspended.
  const NotifierHandle notifier = co_await find_notifier(get_notifier_module(), trade.trade_id);
  if (!notifier) {
    print("📱 [TELEGRAM] Notifications not configured - skipping");
    co_return runtime::Status{};
  }
  print(fmt::format("📱 [TELEGRAM] Sending notification for trade {} to Telegram API...", trade.trade_id));
  const runtime::Status sent = co_await notifier->send_message(notifier->format_trade_closed_message(trade, stats));
  if (!sent.ok()) {
    print(fmt::format("❌ [TELEGRAM] Failed to send notification: {}", sent.error()));
    co_return sent;
  }
  print(fmt::format("✅ [TELEGRAM] Notification sent successfully for trade {}", trade.trade_id));
  co_return runtime::Status{};
}

}  // namespace quorvel::notifications
