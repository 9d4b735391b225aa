#pragma once

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// What the Settings and AI Advisor views read back of the AI keys and the
// Telegram bot. The values are answered whole for the view's masked fields
// and never logged.
namespace quorvel::commands {

// {anthropic, gemini, openai}: the stored keys, empty where none is stored
// or the read fails. "App not initialized" without the pool.
runtime::Task<runtime::Result<nlohmann::json>> get_ai_api_keys();

// {bot_token, chat_id, is_configured} from settings.conf; a missing file
// gives empty texts. Blocks on the file.
runtime::Result<nlohmann::json> get_telegram_config();

// True with a notifier installed, else when settings.conf holds a non-empty
// bot token and chat id; false when it cannot be read.
runtime::Task<bool> is_telegram_enabled();

}  // namespace quorvel::commands
