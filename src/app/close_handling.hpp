#pragma once

#include <functional>

#include "runtime/result.hpp"
#include "shell/app_handle.hpp"

namespace quorvel::app {

// What a close request does besides letting the window close.
struct CloseActions {
  std::function<runtime::Status()> save_last_shutdown;
  std::function<runtime::Status()> save_last_activity;
  // Starts the exit tasks, which clear the stream client's connection state
  // and stop trading.
  std::function<void()> start_exit_task;
};

// The exit-file writers of the data folder.
CloseActions default_close_actions();

// The window-event listener. On the close request of "main" it writes
// last_shutdown.txt, then last_activity.txt, and starts the exit task; it
// never holds the close back. The splash window's close at the end of
// start-up is no exit, so other windows' requests write and start nothing.
void on_window_event(const shell::Window& window, shell::WindowEvent event, const CloseActions& actions);

}  // namespace quorvel::app
