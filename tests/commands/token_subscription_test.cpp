/*
 * Checks the token subscription commands through a page-style call: the wording of the
 * acknowledgements, the status after subscriptions are undone, and how the radar command depends
 * on the process's database pool.
 */
#include "events/token_subscription.hpp"
#include "radar/radar_token_subscription.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/pool/global_pool.hpp"
#include "support/token_panel_fixture.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using TokenSubscriptions = radar::testing::TokenPanelTest;
using ::quorvel::testing::err;
using ::quorvel::testing::ok;

TEST_F(TokenSubscriptions, AcknowledgementsCarryTheMintsFirstEightCodePoints) {
  struct Case {
    std::string mint;
    std::string shown;
  };
  // The last row tells code points from bytes. Its letters take two bytes each in UTF-8, so a cut
  // after eight bytes would show four of them, not eight. Mints shorter than eight, the empty one
  // included, are shown whole.
  const std::vector<Case> cases = {
      {"So11111111111111111111111111111111111111112", "So111111"},
      {"Short", "Short"},
      {"", ""},
      {"ÀÁÂÃÄÅÆÇÈÉ", "ÀÁÂÃÄÅÆÇ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("subscribe_to_token", {{"mint", c.mint}}), ok("V2: Subscribed to token " + c.shown)) << c.mint;
    EXPECT_EQ(call("unsubscribe_from_token", {{"mint", c.mint}}), ok("Unsubscribed from token " + c.shown)) << c.mint;
  }
  EXPECT_EQ(text("get_subscription_status"), R"({"subscribed_tokens":[],"subscription_count":0})");
}

TEST_F(TokenSubscriptions, RadarTokensAreReadAndOnlyAcknowledged) {
  EXPECT_EQ(call("subscribe_to_radar_tokens"), ok("Subscribed to all radar tokens")) << "an empty list is no failure";
  database::clear_database_pool();
  EXPECT_EQ(call("subscribe_to_radar_tokens"), err("Failed to get cached tokens: Database pool not available"));
}

}  // namespace
}  // namespace quorvel::commands
