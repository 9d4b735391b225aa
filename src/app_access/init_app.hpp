#pragma once

#include <functional>
#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::app_access {

// One attempt at loading the radar's token list.
using TokenListAttempt = std::function<runtime::Task<runtime::Status>()>;

// The front end's way into the start-up build: the same guarded build (one
// application object however the calls overlap), then, when this call built
// it, the token-list and Telegram tasks. Answers the build's text.
runtime::Task<runtime::Result<std::string>> init_app();

// 2 s after the build, loads the token list (an empty cache reloads from the
// database); a failure is logged and tried once more 3 s later.
runtime::Task<void> token_subscription_init_task(TokenListAttempt attempt);

// 1 s after the build, installs the Telegram notifier from the saved
// settings and logs whether one is installed.
runtime::Task<void> telegram_config_load_task();

}  // namespace quorvel::app_access
