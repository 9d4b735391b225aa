#pragma once

#include <memory>
#include <optional>
#include <string>

#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "trading/sell/individual_sell_engine.hpp"

namespace quorvel::trading {

// Where started sell engines are kept, under their trade ids: the trading
// system's registry behind the trading system's lock. It registers itself
// once the trading system is set up; until then nothing is kept, and an
// engine whose handle is dropped stops.
class SellEngineRegistry {
 public:
  virtual ~SellEngineRegistry() = default;
  // Stores the handle once the lock is had within `limit`, replacing (and so
  // stopping) an engine kept under the same id. On a miss the handle comes
  // back unregistered. A trading system that has stopped keeps nothing and
  // stops the engine.
  virtual runtime::Task<std::optional<SellEngineHandle>> register_within(runtime::Clock::duration limit,
                                                                         std::string trade_id,
                                                                         SellEngineHandle handle) = 0;
  // The same, waiting for the lock however long it takes.
  virtual runtime::Task<void> register_sell_engine(std::string trade_id, SellEngineHandle handle) = 0;
};

// Null while there is no trading system.
std::shared_ptr<SellEngineRegistry> get_sell_engine_registry();
enum class Registration { Kept, Deferred, NoRegistry };

// Registers within `limit`. On a miss a task of its own registers the handle
// once the lock comes free (Deferred): dropping it would stop the engine and
// leave the open trade unwatched. The trade stays marked as starting until
// that registration is done. Without a registry the handle is dropped.
runtime::Task<Registration> register_or_defer(runtime::Clock::duration limit, std::string trade_id,
                                              SellEngineHandle handle);

// Null withdraws the registry.
void set_sell_engine_registry(std::shared_ptr<SellEngineRegistry> registry);

}  // namespace quorvel::trading
