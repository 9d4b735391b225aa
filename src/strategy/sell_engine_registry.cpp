/*
 * Holds the process's one shared pointer to the sell engine registry, set and fetched through two
 * free functions; a fetch before any set gives null.
 */
#include "strategy/sell_engine_registry.hpp"

#include <utility>

#include "utils/cells.hpp"

namespace quorvel::strategy {
namespace {

constinit utils::SharedCell<std::shared_ptr<SellEngineRegistry>> SELL_ENGINE_REGISTRY;

}  // namespace

std::shared_ptr<SellEngineRegistry> get_sell_engine_registry() {
  return SELL_ENGINE_REGISTRY.get().value_or(nullptr);
}

void set_sell_engine_registry(std::shared_ptr<SellEngineRegistry> registry) {
  SELL_ENGINE_REGISTRY.set(std::move(registry));
}

}  // namespace quorvel::strategy
