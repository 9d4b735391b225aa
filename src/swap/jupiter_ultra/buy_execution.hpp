#pragma once

#include <cstdint>
#include <variant>

#include <nlohmann/json.hpp>

namespace quorvel::swap::jupiter_ultra {

// What a landed buy spent and received, from its answer's
// details.execution: what the wallet paid in lamports and got in the
// token's base units (wallet_amounts.hpp; decimal texts, a missing text
// counting as "0").
struct BuyExecutionFigures {
  std::uint64_t lamports_spent = 0;
  std::uint64_t units_received = 0;
};

// Why an answer gave no figures: no `details`, no `execution` in them, or
// a figure that is not an unsigned 64-bit decimal integer.
enum class MissingExecution { NoDetails, NoExecution, Unreadable };

std::variant<BuyExecutionFigures, MissingExecution> read_buy_execution(const nlohmann::json& answer);

}  // namespace quorvel::swap::jupiter_ultra
