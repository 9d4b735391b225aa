/*
 * Wires the writers of the exit files and the exit tasks into CloseActions, and runs them when the
 * main window is asked to close.
 */
#include "app/close_handling.hpp"

#include <cstdio>

#include "app/shell_tasks.hpp"
#include "app/trading_system_start.hpp"
#include "records/timestamps.hpp"
#include "runtime/spawn.hpp"
#include "stream/connection_state.hpp"

namespace quorvel::app {

CloseActions default_close_actions() {
  return CloseActions{records::save_last_shutdown,
                      [] {
                        // The gate is the one given to the activity heartbeat loop; it is closed
                        // before the final activity time is written.
                        process_activity_gate()->close();
                        return records::save_last_activity();
                      },
                      [] {
                        // Both tasks are spawned, not awaited, so the window event returns without
                        // waiting for them.
                        runtime::spawn(stream::reset_websocket_state());
                        runtime::spawn(stop_trading_system());
                      }};
}

void on_window_event(const shell::Window& window, shell::WindowEvent event, const CloseActions& actions) {
  if (event != shell::WindowEvent::CloseRequested || window.label() != "main") return;
  // Each action may be left empty and is then skipped. A failure here is dropped and does not keep
  // the later actions from running.
  if (actions.save_last_shutdown) (void)actions.save_last_shutdown();
  if (actions.save_last_activity) {
    if (auto saved = actions.save_last_activity(); !saved.ok()) {
      std::fprintf(stderr, "⚠️ Failed to update last activity on shutdown: %s\n", saved.error().c_str());
    }
  }
  if (actions.start_exit_task) actions.start_exit_task();
}

}  // namespace quorvel::app
