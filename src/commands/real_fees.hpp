#pragma once

#include "fees/real_fees_summary.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::commands {

// The fees paid by the closed trades of the stored trading mode, read from
// the swap answers stored with each trade. "Database not initialized" before
// start-up; "Failed to list trades: {}" when the trades cannot be read.
runtime::Task<runtime::Result<fees::RealFeesSummary>> compute_real_fees_summary();

}  // namespace quorvel::commands
