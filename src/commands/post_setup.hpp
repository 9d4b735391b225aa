#pragma once

#include <functional>

#include "runtime/task.hpp"

namespace quorvel::commands {

// The work that builds the application object anew from the settings the
// first-run setup has just written, and registers it. Start-up registers it
// once the application object exists to be built; until then a setup starts
// nothing.
using PostSetupInitializer = std::function<runtime::Task<void>()>;

// Replaces the registered work; an empty function unregisters it.
void set_post_setup_initializer(PostSetupInitializer initializer);

// Starts the registered work as a detached runtime task (the callable is kept
// alive until its task ends). False, starting nothing, when none is registered.
bool start_post_setup_initialization();

}  // namespace quorvel::commands
