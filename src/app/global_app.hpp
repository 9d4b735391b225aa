#pragma once

#include <memory>
#include <optional>

#include "app/app.hpp"
#include "runtime/mutex.hpp"

namespace quorvel::app {

// The published application object, guarded by its own asynchronous lock.
using SharedApp = std::shared_ptr<runtime::AsyncMutex<App>>;

// Records APP_INIT_TIME on the first call, then replaces the published object.
void set_global_app(SharedApp app);
// None before the first publication.
std::optional<SharedApp> get_global_app();

}  // namespace quorvel::app
