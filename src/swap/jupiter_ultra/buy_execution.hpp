#pragma once

#include <cstdint>
#include <variant>

#include <nlohmann/json.hpp>

namespace quorvel::trading::jupiter_ultra {

// What a landed buy spent and received, from its answer's
// details.execution: inputAmountResult in lamports, outputAmountResult in
// the token's base units (decimal texts; a missing text counts as "0").
struct BuyExecutionFigures {
  std::uint64_t lamports_spent = 0;
  std::uint64_t units_received = 0;
};

// Why an answer gave no figures: no `details`, no `execution` in them, or
// a figure that is not an unsigned 64-bit decimal integer.
enum class MissingExecution { NoDetails, NoExecution, Unreadable };

std::variant<BuyExecutionFigures, MissingExecution> read_buy_execution(const nlohmann::json& answer);

}  // namespace quorvel::trading::jupiter_ultra
