#include "app/global_app.hpp"

#include "app/state.hpp"
#include "utils/cells.hpp"

namespace quorvel::app {
namespace {

constinit utils::SharedCell<SharedApp> GLOBAL_APP;

}  // namespace

void set_global_app(SharedApp app) {
  (void)APP_INIT_TIME.set(synced_now_ms());
  GLOBAL_APP.set(std::move(app));
}

std::optional<SharedApp> get_global_app() { return GLOBAL_APP.get(); }

}  // namespace quorvel::app
