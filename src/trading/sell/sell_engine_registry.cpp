/*
 * Holds the process-wide pointer to the sell engine registry and hands new engines to it. A
 * registration first tries for a limited time; if the lock is missed, a spawned task takes over
 * the handle and waits as long as needed.
 */
#include "trading/sell/sell_engine_registry.hpp"

#include <utility>

#include "runtime/spawn.hpp"
#include "trading/sell/sell_engine_starting.hpp"
#include "utils/cells.hpp"

namespace quorvel::trading {
namespace {

constinit utils::SharedCell<std::shared_ptr<SellEngineRegistry>> SELL_ENGINE_REGISTRY;

// The mark keeps restores off the trade until the engine is in.
runtime::Task<void> register_when_free(std::shared_ptr<SellEngineRegistry> registry, std::string trade_id,
                                       SellEngineHandle handle, [[maybe_unused]] SellEngineStarting starting) {
  co_await registry->register_sell_engine(std::move(trade_id), std::move(handle));
}

}  // namespace

std::shared_ptr<SellEngineRegistry> get_sell_engine_registry() {
  return SELL_ENGINE_REGISTRY.get().value_or(nullptr);
}

runtime::Task<Registration> register_or_defer(runtime::Clock::duration limit, std::string trade_id,
                                             SellEngineHandle handle) {
  std::shared_ptr<SellEngineRegistry> registry = get_sell_engine_registry();
  if (!registry) co_return Registration::NoRegistry;
  // The id is passed as a copy because the deferred path still needs it; the handle comes back in
  // `missed`.
  std::optional<SellEngineHandle> missed = co_await registry->register_within(limit, trade_id, std::move(handle));
  if (!missed) co_return Registration::Kept;
  // Taken before the spawn, so the trade is marked without a gap while the caller's own mark may
  // already be going away.
  SellEngineStarting starting(trade_id);
  runtime::spawn(
      register_when_free(std::move(registry), std::move(trade_id), std::move(*missed), std::move(starting)));
  co_return Registration::Deferred;
}

void set_sell_engine_registry(std::shared_ptr<SellEngineRegistry> registry) {
  SELL_ENGINE_REGISTRY.set(std::move(registry));
}

}  // namespace quorvel::trading
