#pragma once

#include <string>

#include "commands/dispatcher.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::commands {

inline constexpr const char* kTelegramNotConfigured = "Telegram not configured. Please setup notifications first.";

// Sends the test message with a notifier made from the two texts and, only
// once the Bot API took it, saves them and makes that notifier the one in force.
runtime::Task<runtime::Result<std::string>> setup_telegram_notifications(std::string bot_token, std::string chat_id);

// Sends the test message with the notifier in force, first installed from the
// saved settings when there is none.
runtime::Task<runtime::Result<std::string>> test_telegram_notification();

// Empties the notifier cell, then removes the saved settings.
runtime::Task<runtime::Result<std::string>> disable_telegram_notifications();

// setup_telegram_notifications, test_telegram_notification and
// disable_telegram_notifications.
void add_telegram_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
