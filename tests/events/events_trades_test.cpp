/*
 * Compares the three emitters that send a whole trade: one for closed trades, and two for new and
 * updated trades whose payloads are identical. The closed form prefers final values and carries
 * fee details, and its event is followed by the trade statistics from the pool. The live form uses
 * the running values and a different image field. Refusals become warnings in all three, so the
 * tests look at the recorder and the log rather than at a returned error.
 */
#include "events/events_trades.hpp"

#include <cmath>
#include <limits>

#include "events_fixture.hpp"
#include "events_trade_samples.hpp"

namespace quorvel::testing {
namespace {

using nlohmann::json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class TradeEvents : public EventsTest {
 protected:
  // Gives the statistics event that follows a closed trade one closed trade to report.
  void SetUp() override {
    pool_->trade_stats.total = 1;
    pool_->trade_stats.closedCount = 1;
  }
};

TEST_F(TradeEvents, ClosedTradeSendsItsFinalValuesThenTheStatistics) {
  const auto trade = closed_sample_trade();
  EXPECT_TRUE(run(events::emit_closed_trade(sink_, trade)).ok());

  EXPECT_THAT(events_.names(), ::testing::ElementsAre("closed-trade", "trades-stats-update"));
  // The sample holds both kinds of values, so the text shows the choice: changePct is 42.0 from
  // final_change_pct and not the running 40.0, maxChangePct is 61.5 and not 60.0. The profit is
  // the exception, taken from pnl (0.25) although final_pnl is 9.0. The fee breakdown stays a
  // string with escaped quotes; it is not unpacked into an object.
  EXPECT_EQ(masked_text_of("closed-trade"),
            R"({"amountSOL":0.5,"auto":true,"autoSellForbidden":false,"buyPrice":0.001,)"
            R"("buy_fees_breakdown":"{\"network\":0.005}","changePct":42.0,"closeDate":1700000600000,)"
            R"("currentPrice":0.0015,"effective_buy_price":0.00101,"effective_sell_price":0.00149,"id":"trade_7",)"
            R"("maxChangePct":61.5,"mint":"MintAbc","name":"Abc Token","net_pnl":0.24,"openDate":1700000000000,)"
            R"("pnl":0.25,"realized_pnl":0.25,"sellPrice":0.0015,"sell_fees_breakdown":null,"status":"closed",)"
            R"("steps":[)" + kSampleStepText +
                R"(],"strategy":"momentum","symbol":"ABC","take_profit_mode":"partial_steps","timestamp":NOW,)"
                R"("token_image_url":"https://cdn/abc.png","total_fees_sol":0.01})");
  EXPECT_TRUE(log_.contains("📉 [CLOSED-TRADE] Emitted closed trade: trade_7 with 1 steps"));
}

TEST_F(TradeEvents, NewTradeAndTradeUpdateSendTheLiveValuesAndTheImage) {
  const auto trade = closed_sample_trade();
  // emit_new_trade is a plain call, while emit_trade_update returns a task that needs block_on;
  // one surrounding run_plain serves both.
  run_plain([&] {
    events::emit_new_trade(sink_, trade);
    runtime::block_on(events::emit_trade_update(sink_, trade));
  });

  // One expected text for both events keeps their formats from drifting apart. Against the closed
  // form it lacks the two fee breakdowns, the two effective prices, net_pnl and total_fees_sol,
  // and it takes the picture from image, not from token_image_url.
  const std::string expected =
      R"({"amountSOL":0.5,"auto":true,"autoSellForbidden":false,"buyPrice":0.001,"changePct":40.0,)"
      R"("closeDate":1700000600000,"currentPrice":0.0015,"id":"trade_7","maxChangePct":60.0,"mint":"MintAbc",)"
      R"("name":"Abc Token","openDate":1700000000000,"pnl":0.25,"realized_pnl":0.25,"sellPrice":0.0015,)"
      R"("status":"closed","steps":[)" +
      kSampleStepText +
      R"(],"strategy":"momentum","symbol":"ABC","take_profit_mode":"partial_steps","timestamp":NOW,)"
      R"("token_image_url":"ipfs://abc"})";
  EXPECT_THAT(events_.names(), ::testing::ElementsAre("new-trade", "trade-update"));
  EXPECT_EQ(masked_text_of("new-trade"), expected);
  EXPECT_EQ(masked_text_of("trade-update"), expected);
  EXPECT_TRUE(log_.contains("✅ [NEW-TRADE] Emitted new trade: trade_7"));
  EXPECT_TRUE(warnings().empty());
}

// The same trade as "closed-trade" (final values, image fallback) and as
// "new-trade" (live values, `image` only).
TEST_F(TradeEvents, FallbacksOfTheClosedTradeOnlyAndNonFiniteNumbers) {
  struct Case {
    const char* name;
    std::optional<double> final_change;
    std::optional<double> final_max;
    double change;
    std::optional<std::string> token_image_url;
    std::optional<std::string> image;
    // Expected values for the two events made from the same trade: first those of "closed-trade",
    // then those of "new-trade".
    json closed_change, closed_max, closed_image;
    json live_change, live_max, live_image;
  };
  // A missing final value falls back to the running one, so 40.0 and 60.0 appear in both events. A
  // final value that is present but NaN or infinite does not fall back: it is sent as null, even
  // though 40.0 is at hand. With just token_image_url set, the live event has no image, because
  // that field is not consulted there.
  const Case cases[] = {
      {"finals and both images", 42.0, 61.5, 40.0, "U", "I", 42.0, 61.5, "U", 40.0, 60.0, "I"},
      {"no finals, image only", std::nullopt, std::nullopt, 40.0, std::nullopt, "I", 40.0, 60.0, "I", 40.0, 60.0, "I"},
      {"image url only", std::nullopt, std::nullopt, 40.0, "U", std::nullopt, 40.0, 60.0, "U", 40.0, 60.0, nullptr},
      {"no image at all", std::nullopt, std::nullopt, 40.0, std::nullopt, std::nullopt, 40.0, 60.0, nullptr, 40.0,
       60.0, nullptr},
      {"final NaN", kNaN, kInf, 40.0, std::nullopt, std::nullopt, nullptr, nullptr, nullptr, 40.0, 60.0, nullptr},
      {"live NaN", std::nullopt, std::nullopt, kNaN, std::nullopt, std::nullopt, nullptr, 60.0, nullptr, nullptr,
       60.0, nullptr},
  };
  for (const auto& c : cases) {
    RecordedEvents recorded;
    // Starts from a full sample each round; maxChangePct is not overwritten and therefore stays at
    // 60.0.
    auto trade = closed_sample_trade();
    trade.final_change_pct = c.final_change;
    trade.finalMaxChangePct = c.final_max;
    trade.changePct = c.change;
    trade.token_image_url = c.token_image_url;
    trade.image = c.image;
    (void)runtime::block_on(events::emit_closed_trade(recorded.sink(), trade));
    events::emit_new_trade(recorded.sink(), trade);

    const json closed = recorded.value_of("closed-trade");
    EXPECT_EQ(closed["changePct"], c.closed_change) << c.name;
    EXPECT_EQ(closed["maxChangePct"], c.closed_max) << c.name;
    EXPECT_EQ(closed["token_image_url"], c.closed_image) << c.name;
    // Holds in every row, since the profit does not take part in the fallback and final_pnl is
    // still 9.0.
    EXPECT_EQ(closed["pnl"], 0.25) << c.name;
    const json live = recorded.value_of("new-trade");
    EXPECT_EQ(live["changePct"], c.live_change) << c.name;
    EXPECT_EQ(live["maxChangePct"], c.live_max) << c.name;
    EXPECT_EQ(live["token_image_url"], c.live_image) << c.name;
  }
}

TEST_F(TradeEvents, AbsentValuesAreNullAndNoKeyIsLeftOut) {
  auto trade = open_trade("sim-1", "open");
  // Infinite prices must end up like absent values, as null under a key that is still present.
  trade.buyPrice = kInf;
  trade.currentPrice = -kInf;
  run_plain([&] { events::emit_new_trade(sink_, trade); });
  (void)run(events::emit_closed_trade(sink_, trade));

  const json live = events_.value_of("new-trade");
  const json closed = events_.value_of("closed-trade");
  // Counting the keys catches one that is left out or added: the closed form has the 22 live keys
  // plus six for fees, effective prices and net profit, which makes 28.
  EXPECT_EQ(live.size(), 22u);
  EXPECT_EQ(closed.size(), 28u);
  // Two causes meet in this list: optionals that open_trade leaves unset, and the two infinite
  // prices.
  for (const char* key : {"closeDate", "sellPrice", "strategy", "token_image_url", "buyPrice", "currentPrice"}) {
    EXPECT_TRUE(live.contains(key) && live[key].is_null()) << key;
    EXPECT_TRUE(closed.contains(key) && closed[key].is_null()) << key;
  }
  for (const char* key : {"buy_fees_breakdown", "sell_fees_breakdown"}) {
    EXPECT_TRUE(closed.contains(key) && closed[key].is_null()) << key;
  }
  // A trade without steps sends an empty array, not null, so a reader can loop over it without a
  // check.
  EXPECT_EQ(live["steps"], json::array());
  EXPECT_EQ(closed["steps"], json::array());
  EXPECT_TRUE(log_.contains("📉 [CLOSED-TRADE] Emitted closed trade: sim-1 with 0 steps"));
}

TEST_F(TradeEvents, RefusedEmissionsAreLoggedAndTheStatisticsStillFollow) {
  events_.refuse("closed-trade");
  events_.refuse("new-trade");
  events_.refuse("trade-update");
  const auto trade = closed_sample_trade();

  EXPECT_TRUE(run(events::emit_closed_trade(sink_, trade)).ok());
  events::emit_new_trade(sink_, trade);
  run(events::emit_trade_update(sink_, trade));

  // Refused names are recorded as attempts. The statistics directly after "closed-trade" show that
  // its refusal does not cut the sequence short.
  EXPECT_THAT(events_.names(),
              ::testing::ElementsAre("closed-trade", "trades-stats-update", "new-trade", "trade-update"));
  const std::vector<std::string> expected_warnings = {"Failed to emit closed trade: window is gone",
                                                      "Failed to emit new trade: window is gone",
                                                      "Failed to emit trade update: window is gone"};
  EXPECT_EQ(warnings(), expected_warnings);
  // The success lines depend on the emission having worked, so neither tag may appear in the log.
  EXPECT_FALSE(log_.contains("[CLOSED-TRADE]"));
  EXPECT_FALSE(log_.contains("[NEW-TRADE]"));
}

}  // namespace
}  // namespace quorvel::testing
