/*
 * Keeps the published application object in one process-wide cell and hands out single parts of it
 * to code that must not wait for its lock.
 */
#include "app_access/global_app.hpp"

#include "app/app.hpp"

#include "app_access/state.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/cells.hpp"

namespace quorvel::app_access {
namespace {

constinit utils::SharedCell<SharedApp> GLOBAL_APP;

}  // namespace

void set_global_app(SharedApp app) {
  (void)APP_INIT_TIME.set(runtime::synced_now_ms());
  GLOBAL_APP.set(std::move(app));
}

void clear_global_app() { GLOBAL_APP.reset(); }

std::optional<SharedApp> get_global_app() { return GLOBAL_APP.get(); }

namespace {

// `part` of the published App, or null when the App cannot be had at once.
template <class Part>
Part published_part(Part app::App::*part) {
  // Null covers both an object not yet published and one whose lock is busy, so callers cannot
  // tell the two apart and may succeed later.
  const std::optional<SharedApp> app = get_global_app();
  if (!app) return nullptr;
  const auto guard = (*app)->try_lock();
  if (!guard) return nullptr;
  // The return value is made before the guard is released, so the part is read under the lock.
  return (**guard).*part;
}

}  // namespace

std::shared_ptr<const cache::SolPriceSource> get_sol_price_source() { return published_part(&app::App::sol_price); }

std::shared_ptr<wallet::BalanceService> get_balance_service() { return published_part(&app::App::balance_service); }

}  // namespace quorvel::app_access
