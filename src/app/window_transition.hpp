#pragma once

#include <memory>
#include <string_view>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "shell/app_handle.hpp"

namespace quorvel::app {

// The operations the transition asks of one window.
class TransitionWindow {
 public:
  virtual ~TransitionWindow() = default;
  virtual runtime::Status show() = 0;
  virtual runtime::Status close() = 0;
  virtual runtime::Status focus() = 0;
  virtual runtime::Status maximize() = 0;
  virtual runtime::Status unminimize() = 0;
};

// Windows by label; null for a window that does not exist.
class TransitionWindows {
 public:
  virtual ~TransitionWindows() = default;
  virtual std::unique_ptr<TransitionWindow> find(std::string_view label) const = 0;
};

// The shell's windows behind the transition's interface.
std::unique_ptr<TransitionWindows> shell_transition_windows(shell::AppHandle app);

// After the splash animation's 2 s, closes "splashscreen", then shows,
// maximises, unminimises and focuses "main" (up to three focus attempts).
// Fails only when "main" is missing ("Main window not found during
// transition") or cannot be shown ("Failed to show main window: ...").
runtime::Task<runtime::Status> safe_window_transition(const TransitionWindows& windows);

}  // namespace quorvel::app
