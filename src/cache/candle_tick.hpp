#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cache/candle_manager.hpp"
#include "events/event_emitter.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "utils/cells.hpp"

namespace quorvel::cache {

// The "candle-closed" payload, keys in ascending order: `comprehensive_score`
// (or null), `mint`, `rsi_value` (or null), `timestamp` (the candle's start).
nlohmann::json candle_closed_payload(const TokenCandleClosed& closed);

// One tick: closes the candles due at `now_ms` and emits "candle-closed" for
// each, in the order the manager answered them.
runtime::Task<void> candle_tick(CandleManager& manager, const events::EventEmitter& events, std::int64_t now_ms);

// A tick every second, missed ticks skipped, forever. `now_ms` is the
// synchronised wall clock in production.
runtime::Task<void> candle_tick_loop(std::shared_ptr<CandleManager> manager, std::shared_ptr<const events::EventEmitter> events,
                                     std::function<std::int64_t()> now_ms);

// The process's one candle builder.
extern utils::OnceCell<std::shared_ptr<CandleManager>> CANDLE_MANAGER;

// Stores `manager` in CANDLE_MANAGER and starts its tick loop as a detached
// task on the synchronised clock. A second store fails with "Candle manager
// already initialized", keeps the first manager and starts no loop.
runtime::Status init_candle_manager(std::shared_ptr<CandleManager> manager, std::shared_ptr<const events::EventEmitter> events);

}  // namespace quorvel::cache
