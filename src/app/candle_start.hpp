#pragma once

#include <memory>

#include "events/event_emitter.hpp"
#include "runtime/task.hpp"

namespace quorvel::app {

// Builds the process's candle builder with the time frame of the stored
// trading configuration (0, live mode, when there is none or it cannot be
// read) and starts its tick loop. Without a pool, or with a builder already
// stored, nothing is started; every outcome is logged.
runtime::Task<void> start_candle_builder(std::shared_ptr<const events::EventEmitter> events);

}  // namespace quorvel::app
