/*
 * Keeps the Telegram notifier in one process-wide cell behind a read-write lock and offers it
 * through the NotifierModule interface. The module's cell methods forward to the free functions
 * here, so both routes see the same notifier. init_telegram_from_saved_config fills the cell from
 * the saved settings but does not register the module.
 */
#include "notifications/telegram/telegram_cell.hpp"

#include <fmt/format.h>

#include "notifications/telegram/telegram_config.hpp"
#include "notifications/telegram/telegram_notifier.hpp"
#include "runtime/blocking.hpp"
#include "utils/console_line.hpp"

namespace quorvel::notifications::telegram {
namespace {

// Has no state of its own; the notifier lives in telegram_notifier_cell.
class TelegramModule final : public NotifierModule {
 public:
  runtime::Task<NotifierHandle> get_global_notifier() const override { return get_global_telegram_notifier(); }
  runtime::Task<void> set_global_notifier(NotifierHandle notifier) const override {
    return set_global_telegram_notifier(std::move(notifier));
  }
  runtime::Result<NotifierSettings> load_config() const override { return load_telegram_config(); }
  NotifierHandle make_notifier(NotifierSettings settings) const override {
    return std::make_shared<const TelegramNotifier>(std::move(settings.bot_token), std::move(settings.chat_id));
  }
};

}  // namespace

runtime::AsyncRwLock<NotifierHandle>& telegram_notifier_cell() {
  // Built on first use, which makes it independent of the order of static initialisation; it
  // starts with a null handle.
  static runtime::AsyncRwLock<NotifierHandle> cell;
  return cell;
}

runtime::Task<NotifierHandle> get_global_telegram_notifier() {
  auto held = co_await telegram_notifier_cell().read();
  // Copies the handle under the read lock. The caller then sends without the lock, and a notifier
  // replaced meanwhile lives until its last user is done.
  co_return *held;
}

runtime::Task<void> set_global_telegram_notifier(NotifierHandle notifier) {
  auto slot = co_await telegram_notifier_cell().write();
  *slot = std::move(notifier);
}

runtime::Task<runtime::Status> init_telegram_from_saved_config() {
  auto load = [] { return load_telegram_config(); };
  runtime::Result<NotifierSettings> settings = co_await runtime::spawn_blocking(std::move(load));
  if (!settings.ok()) {
    utils::print_console_line(fmt::format("📱 [TELEGRAM] No saved configuration found: {}", settings.error()));
    // Missing settings are a normal state, so this still succeeds and leaves the cell unchanged.
    co_return runtime::Status{};
  }
  utils::print_console_line("📱 [TELEGRAM] Loading saved configuration from settings.conf...");
  NotifierHandle notifier = telegram_notifier_module()->make_notifier(std::move(settings).value());
  co_await set_global_telegram_notifier(std::move(notifier));
  utils::print_console_line("✅ [TELEGRAM] Configuration loaded and initialized successfully");
  co_return runtime::Status{};
}

std::shared_ptr<const NotifierModule> telegram_notifier_module() {
  static const auto module = std::make_shared<const TelegramModule>();
  return module;
}

}  // namespace quorvel::notifications::telegram
