#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "served_binary.hpp"

// The real binary in serve mode: the balance header's state and a balance
// sync, as a page asks for them over the bridge.
namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kToken = "ba1a4ceba1a4ceba1a4ceba1a4ceba1a4ceba1a4ceba1a4ceba1a4ceba1a4ce0";

TEST(BalanceBridge, APageReadsTheBalanceHeaderAndSyncs) {
  const fs::path data_dir = fs::path(std::getenv("QUORVEL_DATA_DIR")) / "balance-bridge";
  fs::create_directories(data_dir);
  ServedBinary served(data_dir, kToken);
  ASSERT_TRUE(served.page);
  BridgeClient& page = *served.page;

  // A fresh data folder trades in simulation from the seeded 10 SOL.
  const json state = page.call("get_complete_state");
  ASSERT_TRUE(state.contains("ok")) << state.dump();
  EXPECT_EQ(state["ok"]["mode"], "simulation");
  EXPECT_EQ(state["ok"]["balanceSol"], 10.0);
  EXPECT_EQ(state["ok"]["hasTradingAccess"], true);
  const json synced = page.call("sync_wallet_balance_efficient", {{"forceRpcFetch", true}});
  ASSERT_TRUE(synced.contains("ok")) << synced.dump();
  EXPECT_EQ(synced["ok"]["source"], "simulation");
  EXPECT_EQ(synced["ok"]["balance_sol"], 10.0);
  EXPECT_EQ(page.call("sync_wallet_balance_efficient", {{"forceRpcFetch", 1}}).value("err", ""),
            "invalid args `forceRpcFetch` for command `sync_wallet_balance_efficient`: invalid type: integer `1`, "
            "expected a boolean");
  page.close();
  served.process.signal(SIGTERM);
  EXPECT_EQ(served.process.wait_exit(), 0) << served.process.err();
}

}  // namespace
}  // namespace quorvel::testing
