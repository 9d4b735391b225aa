/*
 * Sends one start-up step to the front end as a phase 1 event, or returns at once while no
 * application handle is available.
 */
#include "app/loading_progress.hpp"

#include "app_access/app_handle_cell.hpp"
#include "config/initial_loading_state.hpp"

namespace quorvel::app {

void report_loading_step(const std::string& details) {
  const auto handle = app_access::get_app_handle();
  if (!handle) return;
  config::LoadingPhase phase;
  phase.phase = 1;
  phase.message = "Loading Database";
  phase.details = details;
  (void)handle->emit(config::kInitialLoadingEvent, shell::JsonText{phase.to_json()});
}

}  // namespace quorvel::app
