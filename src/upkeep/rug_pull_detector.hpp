#pragma once

#include <cstdint>
#include <optional>

#include "database/pool/database_pool.hpp"
#include "runtime/task.hpp"
#include "upkeep/rug_pull_detection.hpp"

// Watches every stored token for a collapse of its price and archives the
// rug pulls it finds.
namespace quorvel::upkeep {

// Starts the detector task once per process; later calls only log.
void start_rug_pull_detector();

// A 120 s warm-up, then a pass every 30 s (missed ticks skipped). Never ends.
runtime::Task<void> run_rug_pull_detector();

// One pass over every tokens_metadata row: classifies each token, then
// archives the detections one after another, in mint order.
runtime::Task<void> run_rug_pull_pass();

// The kind of rug pull `token` is at `now`, or none; a token with a live
// trade, or without a positive price, is none.
runtime::Task<std::optional<RugPullDetection>> classify_token(const database::DatabasePool& pool,
                                                              const database::TokenMetadata& token,
                                                              std::int64_t now);

}  // namespace quorvel::upkeep
