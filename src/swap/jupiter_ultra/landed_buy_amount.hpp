#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/task.hpp"
#include "swap/jupiter_ultra/buy_execution.hpp"

namespace quorvel::swap::jupiter_ultra {

// What a landed buy spent and received, with the mint's decimals when the
// source of the figures carries them.
struct LandedBuyAmount {
  BuyExecutionFigures figures;
  std::optional<std::uint8_t> decimals;
};

// The amount a landed buy's `answer` ({"signature", "details"}) stands for:
// its execute answer's figures; when that answer was lost (no execution),
// the wallet's change of `mint` in the confirmed transaction (at
// HELIUS_RPC_URL, `lamports` spent), else the order's outAmount. None for
// an execution that gives no positive amount, or when neither source does.
runtime::Task<std::optional<LandedBuyAmount>> read_landed_buy_amount(nlohmann::json answer, std::string mint,
                                                                     std::optional<std::string> wallet,
                                                                     std::uint64_t lamports, std::string tag);

}  // namespace quorvel::swap::jupiter_ultra
