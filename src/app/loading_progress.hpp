#pragma once

#include <string>

namespace quorvel::app {

// One step of the application object's construction, shown by the splash
// window: "initial-loading-state-change" with phase 1, "Loading Database"
// and `details`. Nothing is sent without an application handle, and a failed
// emission is dropped.
void report_loading_step(const std::string& details);

}  // namespace quorvel::app
