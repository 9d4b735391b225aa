#pragma once

#include <cstdint>
#include <string>

#include "utils/json/fwd.hpp"

namespace quorvel::commands {

// The unified state that the front end asks for in one call.
struct CompleteAppState {
  std::string mode = "simulation";  // "simulation" or "real"
  double balanceSol = 0.0;
  double availableSol = 0.0;
  double lockedSol = 0.0;
  double unrealizedPnl = 0.0;
  double realizedPnl = 0.0;
  std::int32_t totalTrades = 0;
  std::int32_t openTrades = 0;
  std::int32_t winningTrades = 0;
  std::int32_t losingTrades = 0;
  double winRate = 0.0;
  bool walletUnlocked = false;
  bool hasTradingAccess = true;
  bool needsUnlock = false;
  std::int64_t timestamp = 0;

  std::string to_json() const;
};

void write_json(utils::json::Writer& w, const CompleteAppState& state);

}  // namespace quorvel::commands
