/*
 * Pins the JSON text of the application state record by comparing to_json() with whole string
 * literals, once with assigned members and once default-constructed, so a renamed key, a changed
 * order or a different number format fails here.
 */
#include "commands/complete_app_state.hpp"

#include <gtest/gtest.h>

namespace quorvel::commands {
namespace {

// Whole-number doubles keep their decimal part (2.0) while counts are written without one. The
// 66.66666666666667 checks that a double is written with enough digits to read back as the same
// value.
TEST(CompleteAppState, CamelCaseKeysInDeclarationOrder) {
  CompleteAppState s;
  s.mode = "real";
  s.balanceSol = 2.5;
  s.availableSol = 2.0;
  s.lockedSol = 0.5;
  s.unrealizedPnl = -0.1;
  s.realizedPnl = 0.3;
  s.totalTrades = 4;
  s.openTrades = 1;
  s.winningTrades = 2;
  s.losingTrades = 1;
  s.winRate = 66.66666666666667;
  s.walletUnlocked = false;
  s.hasTradingAccess = false;
  s.needsUnlock = true;
  s.timestamp = 1700000000000;
  EXPECT_EQ(s.to_json(),
            R"({"mode":"real","balanceSol":2.5,"availableSol":2.0,"lockedSol":0.5,"unrealizedPnl":-0.1,)"
            R"("realizedPnl":0.3,"totalTrades":4,"openTrades":1,"winningTrades":2,"losingTrades":1,)"
            R"("winRate":66.66666666666667,"walletUnlocked":false,"hasTradingAccess":false,"needsUnlock":true,)"
            R"("timestamp":1700000000000})");
}

// The default mode grants trading access with no wallet unlocked, the reverse of the record above.
TEST(CompleteAppState, WithoutDatabaseItIsASimulationWithAccess) {
  EXPECT_EQ(CompleteAppState{}.to_json(),
            R"({"mode":"simulation","balanceSol":0.0,"availableSol":0.0,"lockedSol":0.0,"unrealizedPnl":0.0,)"
            R"("realizedPnl":0.0,"totalTrades":0,"openTrades":0,"winningTrades":0,"losingTrades":0,)"
            R"("winRate":0.0,"walletUnlocked":false,"hasTradingAccess":true,"needsUnlock":false,"timestamp":0})");
}

}  // namespace
}  // namespace quorvel::commands
