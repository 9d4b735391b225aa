// A trade that take-profit steps partly sold, closed by the stop loss or by
// a strategy exit, simulated or real: the stored profit is the steps' plus
// what the rest fetched, and the fees the steps paid stay.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "support/sale_fixture.hpp"

namespace quorvel::strategy::testing {
namespace {

using nlohmann::json;
using ::testing::DoubleNear;

class PartlySoldCloseTest : public trading::testing::SaleTest {
 protected:
  // 1,000 tokens bought for 1.5 SOL; steps sold 600 of them for 1.8 SOL
  // (+0.9) and paid 0.002 SOL of fees; the other 400 are now 20 % down.
  quorvel::testing::Columns partly_sold() const {
    return {{"status", "'partial'"},          {"amount_sol", "1.5"},       {"original_token_amount", "1000"},
            {"remaining_token_amount", "400"}, {"realized_pnl", "0.9"},     {"total_sold_sol", "1.8"},
            {"total_fees_sol", "0.002"}};
  }
  std::optional<json> trade_closed_event(const std::string& id) const {
    for (const auto& sent : events_->sent()) {
      if (sent.event == "trade-closed" && sent.value["trade_id"] == id) return sent.value;
    }
    return std::nullopt;
  }
};

TEST_F(PartlySoldCloseTest, TheCloseCountsWhatTheStepsSold) {
  struct Case {
    const char* name;
    bool real;
    bool stop_loss;
  };
  const std::vector<Case> cases = {
      {"simulated stop loss", false, true},
      {"real stop loss", true, true},
      {"simulated strategy exit", false, false},
      {"real strategy exit", true, false},
  };
  int next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "P" + std::to_string(++next);
    config::GlobalTradingConfig config;
    config.timeframe_mode = config::TimeframeMode::Live;
    config.stop_loss_pct = c.stop_loss ? 15.0 : 50.0;
    store_config(config);
    exit_->answer(c.stop_loss ? SellSignal{} : SellSignal{true, "target"});
    if (c.real) {
      insert_real_trade(id, 0.0015, 1000.0, partly_sold());
      cache_real_price(0.0012);
      answer_sale("400000000000", "480000000");
    } else {
      insert_trade(id, 0.0015, partly_sold());
      cache_price(0.0012);
    }

    const runtime::Status ticked = heartbeat(id);
    ASSERT_TRUE(ticked.ok()) << ticked.error();
    const records::TradeRecord closed = stored_trade(id);
    ASSERT_EQ(closed.status, "closed");
    // 0.9 + 0.48 for the rest - 0.6 that the rest cost.
    EXPECT_THAT(closed.pnl, DoubleNear(0.78, 1e-9));
    EXPECT_THAT(closed.changePct, DoubleNear(52.0, 1e-6)) << "over the whole amount spent";
    EXPECT_DOUBLE_EQ(closed.realized_pnl, closed.pnl);
    EXPECT_LE(closed.net_pnl, closed.pnl);
    EXPECT_THAT(closed.net_pnl, DoubleNear(0.78, 0.02)) << "only this sale's fees come off";
    EXPECT_GE(closed.total_fees_sol, 0.002) << "the steps' fees stay";
    EXPECT_EQ(printed_count("   Result: PROFIT"), 1u);
    if (!c.stop_loss) {
      const std::optional<json> event = trade_closed_event(id);
      ASSERT_TRUE(event.has_value());
      EXPECT_THAT((*event)["pnl_sol"].get<double>(), DoubleNear(0.78, 1e-9));
      EXPECT_THAT((*event)["pnl_pct"].get<double>(), DoubleNear(52.0, 1e-6));
    }
  }
}

}  // namespace
}  // namespace quorvel::strategy::testing
