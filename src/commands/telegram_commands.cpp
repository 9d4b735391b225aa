#include "commands/telegram_commands.hpp"

#include <memory>

#include "log/log.hpp"
#include "notifications/telegram/telegram_cell.hpp"
#include "notifications/telegram/telegram_config.hpp"
#include "notifications/telegram/telegram_notifier.hpp"
#include "runtime/blocking.hpp"
#include "utils/console_line.hpp"

namespace quorvel::commands {
namespace {

namespace telegram = notifications::telegram;
using Answer = runtime::Result<std::string>;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr const char* kTestMessage =
    "🤖 *Quorvel Telegram Notifications Enabled\\!*\n"
    "\n"
    "✅ Connection test successful\\.\n"
    "\n"
    "You will receive notifications for all closed trades\\.";

runtime::Task<Answer> send_test_message(const notifications::Notifier& notifier) {
  const runtime::Status sent = co_await notifier.send_message(kTestMessage);
  if (!sent.ok()) co_return Answer::failure(sent.error());
  kLog.info("✅ Test notification sent successfully");
  co_return Answer("Test notification sent successfully");
}

runtime::Task<shell::Answer> answer_of(runtime::Task<Answer> body) {
  const Answer result = co_await std::move(body);
  if (!result.ok()) co_return shell::Answer::failure(result.error());
  co_return nlohmann::json(*result);
}

runtime::Task<shell::Answer> answer_now(shell::Answer ready) { co_return ready; }

}  // namespace

runtime::Task<Answer> setup_telegram_notifications(std::string bot_token, std::string chat_id) {
  kLog.info("📱 Setting up Telegram notifications with test message...");
  notifications::NotifierHandle notifier = std::make_shared<const telegram::TelegramNotifier>(bot_token, chat_id);
  utils::print_console_line("📱 [TELEGRAM] Testing connection by sending test message...");
  const runtime::Status sent = co_await notifier->send_message(kTestMessage);
  if (!sent.ok()) co_return Answer::failure(sent.error());

  // The save and the swap under one lock: two setups at once must leave the
  // same bot in settings.conf and in memory.
  {
    auto slot = co_await telegram::telegram_notifier_cell().write();
    auto save = [bot_token = std::move(bot_token), chat_id = std::move(chat_id)] {
      return telegram::save_telegram_config(bot_token, chat_id);
    };
    const runtime::Status saved = co_await runtime::spawn_blocking(std::move(save));
    if (!saved.ok()) co_return Answer::failure(saved.error());
    utils::print_console_line("📱 [TELEGRAM] Configuration saved to settings.conf");
    *slot = std::move(notifier);
    utils::print_console_line("✅ [TELEGRAM] Notifier initialized successfully with test message sent");
  }
  kLog.info("✅ Telegram notifications enabled successfully with test message sent");
  co_return Answer("Telegram notifications enabled successfully. Test message sent!");
}

runtime::Task<Answer> test_telegram_notification() {
  kLog.info("📱 Testing Telegram notification...");
  {
    const auto held = co_await telegram::telegram_notifier_cell().read();
    if (*held) {
      kLog.info("📱 [TEST] Using existing notifier from memory");
      co_return co_await send_test_message(**held);
    }
  }
  kLog.info("📱 [TEST] Notifier not in memory, loading from config...");
  (void)co_await telegram::init_telegram_from_saved_config();
  const auto held = co_await telegram::telegram_notifier_cell().read();
  if (!*held) {
    kLog.warn("⚠️ {}", kTelegramNotConfigured);
    co_return Answer::failure(kTelegramNotConfigured);
  }
  kLog.info("📱 [TEST] Using freshly loaded notifier");
  co_return co_await send_test_message(**held);
}

runtime::Task<Answer> disable_telegram_notifications() {
  kLog.info("📱 Disabling Telegram notifications...");
  {
    auto slot = co_await telegram::telegram_notifier_cell().write();
    *slot = nullptr;
    auto remove = [] { return telegram::remove_telegram_config(); };
    const runtime::Status removed = co_await runtime::spawn_blocking(std::move(remove));
    if (!removed.ok()) co_return Answer::failure(removed.error());
    utils::print_console_line("📱 [TELEGRAM] Configuration removed from settings.conf");
  }
  kLog.info("✅ Telegram notifications disabled");
  co_return Answer("Telegram notifications disabled");
}

void add_telegram_commands(commands::Dispatcher& dispatcher) {
  dispatcher.add("setup_telegram_notifications", [](commands::CommandCall call) -> runtime::Task<shell::Answer> {
    const shell::Args args = call.arguments();
    auto bot_token = args.required<std::string>("botToken");
    if (!bot_token.ok()) return answer_now(shell::Answer::failure(bot_token.error()));
    auto chat_id = args.required<std::string>("chatId");
    if (!chat_id.ok()) return answer_now(shell::Answer::failure(chat_id.error()));
    return answer_of(setup_telegram_notifications(std::move(bot_token).value(), std::move(chat_id).value()));
  });
  dispatcher.add("test_telegram_notification",
                 [](commands::CommandCall) { return answer_of(test_telegram_notification()); });
  dispatcher.add("disable_telegram_notifications",
                 [](commands::CommandCall) { return answer_of(disable_telegram_notifications()); });
}

}  // namespace quorvel::commands
