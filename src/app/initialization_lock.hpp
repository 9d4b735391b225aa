#pragma once

#include "runtime/mutex.hpp"

namespace quorvel::app {

// Held by every path that builds and publishes an application object, from
// its check of GLOBAL_APP to the publication.
runtime::AsyncMutex<>& app_initialization_lock();

}  // namespace quorvel::app
