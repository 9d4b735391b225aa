#pragma once

#include <string>

#include "notifications/notifier_module.hpp"
#include "runtime/result.hpp"

namespace quorvel::notifications::telegram {

inline constexpr const char* kBotTokenKey = "TELEGRAM_BOT_TOKEN";
inline constexpr const char* kChatIdKey = "TELEGRAM_CHAT_ID";

// The saved bot token and chat id (an empty value counts as saved). Prints the
// names of the keys it found, never their values. Blocks on the file.
runtime::Result<NotifierSettings> load_telegram_config();

// Sets or removes both keys in settings.conf, keeping every other setting; an
// unreadable file fails and nothing is written. Block on the file.
runtime::Status save_telegram_config(const std::string& bot_token, const std::string& chat_id);
runtime::Status remove_telegram_config();

}  // namespace quorvel::notifications::telegram
