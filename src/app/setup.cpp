#include "app/setup.hpp"

#include "app/app_handle_cell.hpp"
#include "app/log.hpp"

namespace quorvel::app {
namespace {

const logging::Logger kLog{"quorvel_v2_lib"};

}  // namespace

Status setup_app(shell::AppHandle& app) {
  set_app_handle(app);
  kLog.warn("⚠️ [SETUP] The start-up initialisation is not part of this build yet: the splash window stays "
            "and the main window stays hidden");
  return {};
}

}  // namespace quorvel::app
