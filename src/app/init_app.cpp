/*
 * Runs the guarded application build and, when this call did the building, starts two delayed
 * background tasks for token subscriptions and Telegram. The caller gets the build's result
 * without waiting for either task.
 */
#include "app_access/init_app.hpp"

#include <chrono>

#include "app/initialization.hpp"
#include "commands/token_subscriptions_init.hpp"
#include "log/log.hpp"
#include "notifications/telegram/telegram_cell.hpp"
#include "runtime/spawn.hpp"
#include "runtime/time.hpp"

namespace quorvel::app_access {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

using namespace std::chrono_literals;

}  // namespace

runtime::Task<runtime::Result<std::string>> init_app() {
  runtime::Result<std::string> built = co_await app::initialize_legacy_app();
  // The text tells a fresh build from one that found an object already published. Only a fresh
  // build spawns the tasks, so repeated calls do not start them again.
  if (built.ok() && *built == app::kInitializedText) {
    runtime::spawn(token_subscription_init_task(commands::initialize_token_subscriptions));
    runtime::spawn(telegram_config_load_task());
  }
  co_return built;
}

// Makes at most two attempts: one after 2 s and, if that fails, another 3 s after the failure. The
// first failure is a warning, the second an error, and a retry that succeeds logs nothing here.
runtime::Task<void> token_subscription_init_task(TokenListAttempt attempt) {
  co_await runtime::sleep_for(2s);
  const runtime::Status first = co_await attempt();
  if (first.ok()) {
    kLog.info("Token subscriptions initialized successfully");
    co_return;
  }
  kLog.warn("Failed to initialize token subscriptions: {}", first.error());
  co_await runtime::sleep_for(3s);
  const runtime::Status second = co_await attempt();
  if (!second.ok()) kLog.error("Failed to initialize token subscriptions on retry: {}", second.error());
}

runtime::Task<void> telegram_config_load_task() {
  co_await runtime::sleep_for(1s);
  const runtime::Status loaded = co_await notifications::telegram::init_telegram_from_saved_config();
  // The loader reports missing settings on its own console line only; the
  // cell tells whether a notifier came of it.
  const notifications::NotifierHandle notifier = co_await notifications::telegram::get_global_telegram_notifier();
  // Both parts are needed, because a load can succeed and still leave no notifier.
  if (loaded.ok() && notifier) {
    kLog.info("✅ [TELEGRAM] Configuration loaded and enabled");
  } else {
    kLog.info("📱 [TELEGRAM] No saved configuration found (this is normal on first run)");
  }
}

}  // namespace quorvel::app_access
