#pragma once

#include "runtime/result.hpp"
#include "shell/app_handle.hpp"

namespace quorvel::app {

// The setup hook, called once on the window loop's thread after the windows
// exist: publishes the handle in APP_HANDLE, then starts the start-up work.
runtime::Status setup_app(shell::AppHandle& app);

}  // namespace quorvel::app
