#pragma once

#include <optional>

#include "shell/app_handle.hpp"
#include "utils/cells.hpp"

namespace quorvel::app_access {

// The shell's application handle, published by the setup hook; through it any
// part of the program emits events or reaches the windows.
extern utils::SharedCell<shell::AppHandle> APP_HANDLE;

void set_app_handle(shell::AppHandle handle);
// None before the setup hook has run.
std::optional<shell::AppHandle> get_app_handle();

}  // namespace quorvel::app_access
