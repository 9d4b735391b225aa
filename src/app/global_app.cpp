#include "app_access/global_app.hpp"

#include <SQLiteCpp/Database.h>

#include "app/app.hpp"

#include "app_access/state.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/cells.hpp"

namespace quorvel::app {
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
Part published_part(Part App::*part) {
  const std::optional<SharedApp> app = get_global_app();
  if (!app) return nullptr;
  const auto guard = (*app)->try_lock();
  if (!guard) return nullptr;
  return (**guard).*part;
}

}  // namespace

std::shared_ptr<const cache::SolPriceSource> get_sol_price_source() { return published_part(&App::sol_price); }

std::shared_ptr<balance_service::BalanceService> get_balance_service() { return published_part(&App::balance_service); }

bool app_published() { return get_global_app().has_value(); }

runtime::Task<PublishedPool> published_pool(std::optional<runtime::Clock::duration> limit) {
  const std::optional<SharedApp> app = get_global_app();
  if (!app) co_return PublishedPool{};
  if (!limit) {
    auto guard = co_await (*app)->lock();
    co_return PublishedPool{AppReach::Held, guard->db_pool};
  }
  auto guard = co_await (*app)->lock_for(*limit);
  if (!guard) co_return PublishedPool{AppReach::LockTimeout, nullptr};
  co_return PublishedPool{AppReach::Held, (*guard)->db_pool};
}

runtime::Task<bool> with_published_pool(PoolUse use) {
  const std::optional<SharedApp> app = get_global_app();
  if (!app) co_return false;
  auto guard = co_await (*app)->lock();
  co_await use(guard->db_pool);
  co_return true;
}

runtime::Task<std::optional<database::RugPullsDatabase>> published_rug_pulls_db() {
  const std::optional<SharedApp> app = get_global_app();
  if (!app) co_return std::nullopt;
  auto guard = co_await (*app)->lock();
  co_return guard->rug_pulls_db;
}

}  // namespace quorvel::app
