#include <cmath>

#include <gmock/gmock.h>

#include "database/database.hpp"
#include "runtime/synced_clock.hpp"
#include "token_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::DoubleNear;
using ::testing::Optional;

constexpr std::int64_t kBase = 1'699'999'980'000;  // a whole minute
constexpr std::int64_t kHistoryNow = 1'800'000'000'000;

class PriceHistory : public TokenDataTest {
 protected:
  // One trade per price, a second apart from kBase on.
  void add_prices(const std::string& mint, const std::vector<double>& prices, std::int64_t step_ms = 1000) {
    for (std::size_t i = 0; i < prices.size(); ++i) {
      add_trade(trade_of(mint + "-" + std::to_string(i), mint, "buy", prices[i], 1.0,
                         kBase + static_cast<std::int64_t>(i) * step_ms));
    }
  }
};

std::vector<double> ramp(int count, double start, double step) {
  std::vector<double> prices;
  for (int i = 0; i < count; ++i) prices.push_back(start + step * i);
  return prices;
}

TEST_F(PriceHistory, ObvOfUnreadableRowsIsAbsentAndOfAMissingTableAnError) {
  add_prices("MintA", ramp(20, 1.0, 0.1));
  run("UPDATE raw_transactions SET price = 'dear' WHERE signature = 'MintA-19'");
  EXPECT_EQ(db_->get_obv_and_ma_obv("MintA", 3).value(), std::nullopt);

  // Dropped through the connection itself, so that its statements fail to
  // prepare rather than to run.
  ASSERT_TRUE(db_->execute_custom_query("DROP TABLE raw_transactions", {}, QueryAccess::ReadWrite).ok());
  EXPECT_FALSE(db_->get_obv_and_ma_obv("MintA", 3).ok());
}

TEST_F(PriceHistory, ObvStepsOncePerSecond) {
  const auto at = [](int second, int ms) { return kBase + second * 1000 + ms; };
  add_trade(trade_of("s1", "MintA", "buy", 1.0, 2.0, at(1, 0)));
  add_trade(trade_of("s2", "MintA", "buy", 2.0, 3.0, at(2, 0)));
  add_trade(trade_of("s3", "MintA", "sell", 2.0, -5.0, at(3, 0)));
  // Not read: other kinds, other spellings, other mints.
  add_trade(trade_of("create", "MintA", "create", 50.0, 100.0, at(3, 500)));
  add_trade(trade_of("caps", "MintA", "BUY", 50.0, 100.0, at(3, 600)));
  add_trade(trade_of("other", "MintB", "buy", 50.0, 100.0, at(3, 700)));

  EXPECT_EQ(db_->get_obv_and_ma_obv("MintA", 3).value(), std::nullopt) << "three rows for period 3";
  EXPECT_EQ(db_->get_obv_and_ma_obv("MintA", 2).value(), (ObvReading{3.0, 3.0}));

  // The fourth second holds three trades: one step of volume 4 closing at 1.5.
  add_trade(trade_of("s4a", "MintA", "sell", 1.8, -1.0, at(4, 100)));
  add_trade(trade_of("s4b", "MintA", "buy", 1.2, 2.0, at(4, 200)));
  add_trade(trade_of("s4c", "MintA", "sell", 1.5, -1.0, at(4, 300)));
  const auto reading = db_->get_obv_and_ma_obv("MintA", 3).value();
  ASSERT_TRUE(reading.has_value());
  EXPECT_DOUBLE_EQ(reading->obv, -1.0);  // 0, +3, =, -4
  EXPECT_THAT(reading->ma_obv, Optional(DoubleNear(5.0 / 3.0, 1e-12)));

  // The first step stays at 0 whatever its volume.
  open_fresh("-first");
  add_trade(trade_of("only", "MintA", "buy", 1.0, 1000.0, kBase));
  EXPECT_EQ(db_->get_obv_and_ma_obv("MintA", 0).value(), (ObvReading{0.0, std::nullopt}));
}

TEST_F(PriceHistory, ObvWithPeriodZeroReadsFiftyRowsAndHasNoAverage) {
  // Sixty seconds of rising prices, volume 1 each: the newest 50 give 49 rises.
  for (int i = 0; i < 60; ++i) {
    add_trade(trade_of("t" + std::to_string(i), "MintA", i % 2 ? "sell" : "buy", 1.0 + i, 1.0, kBase + i * 1000));
  }
  EXPECT_EQ(db_->get_obv_and_ma_obv("MintA", 0).value(), (ObvReading{49.0, std::nullopt}));
  EXPECT_EQ(db_->get_obv_and_ma_obv("MintA", 10).value(), (ObvReading{59.0, 54.5}));
}

TEST_F(PriceHistory, PriceStatisticsAndRange) {
  add_prices("Rising", {1.0, 3.0, 2.0});
  add_prices("DeadNow", {2.0, 4.0, 0.0});
  add_prices("OnlyZero", {0.0, 0.0});
  add_prices("Negative", {-5.0, 1.0, 2.0});

  EXPECT_EQ(db_->get_token_price_stats("Rising"), (PriceStats{2.0, 3.0, 1.0}));
  EXPECT_EQ(db_->get_token_price_stats("DeadNow"), std::nullopt);
  EXPECT_EQ(db_->get_token_price_stats("OnlyZero"), std::nullopt);
  EXPECT_EQ(db_->get_token_price_stats("Nothing"), std::nullopt);
  EXPECT_EQ(db_->get_token_price_stats("Negative"), (PriceStats{2.0, 2.0, 1.0}));

  // Signed: the newest price against the first positive one.
  EXPECT_DOUBLE_EQ(db_->get_token_price_change("Rising"), 100.0);
  EXPECT_DOUBLE_EQ(db_->get_token_price_change("DeadNow"), -100.0);
  EXPECT_DOUBLE_EQ(db_->get_token_price_change("OnlyZero"), 0.0);
  EXPECT_DOUBLE_EQ(db_->get_token_price_change("Negative"), 100.0);
  EXPECT_DOUBLE_EQ(db_->get_token_price_change("Nothing"), 0.0);

  run("DROP TABLE raw_transactions");
  EXPECT_EQ(db_->get_token_price_stats("Rising"), std::nullopt);
  EXPECT_DOUBLE_EQ(db_->get_token_price_change("Rising"), 0.0);
  EXPECT_EQ(db_->get_time_since_price_peak("Rising", 3.0), std::nullopt);
}

TEST_F(PriceHistory, MinutesSinceTheNewestTradeAtThePeakPrice) {
  struct Case {
    std::int64_t ms_ago;
    std::optional<std::int64_t> minutes;
  };
  const Case cases[] = {{0, 0}, {59'999, 0}, {60'000, 1}, {119'999, 1}, {120'000, 2}, {-60'000, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms_ago);
    run("DELETE FROM raw_transactions");
    add_trade(trade_of("peak", "MintA", "buy", 0.00000042, 1.0, kHistoryNow - c.ms_ago));
    add_trade(trade_of("older-peak", "MintA", "buy", 0.00000042, 1.0, kHistoryNow - c.ms_ago - 3 * 60'000));
    add_trade(trade_of("near-peak", "MintA", "buy", 0.00000041, 1.0, kHistoryNow - c.ms_ago + 1));
    EXPECT_EQ(at_time(kHistoryNow, [&] { return db_->get_time_since_price_peak("MintA", 0.00000042); }), c.minutes);
  }
  EXPECT_EQ(db_->get_time_since_price_peak("MintA", 0.000000421), std::nullopt);
  EXPECT_EQ(db_->get_time_since_price_peak("MintB", 0.00000042), std::nullopt);
}

TEST_F(PriceHistory, DevSoldCountsTheWalletsSellsInTheWindow) {
  struct Case {
    const char* name;
    const char* mint;
    const char* wallet;
    const char* tx_type;
    std::int64_t ms_ago;
    bool sold;
  };
  const Case cases[] = {
      {"sold a minute ago", "MintA", "dev", "sell", 60'000, true},
      {"sold just inside", "MintA", "dev", "sell", 30 * 60'000 - 1, true},
      {"sold at the window's start", "MintA", "dev", "sell", 30 * 60'000, false},
      {"bought", "MintA", "dev", "buy", 60'000, false},
      {"someone else sold", "MintA", "other", "sell", 60'000, false},
      {"sold another mint", "MintB", "dev", "sell", 60'000, false},
      {"sold in capitals", "MintA", "dev", "SELL", 60'000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run("DELETE FROM raw_transactions");
    RawTransaction t = trade_of("sig", c.mint, c.tx_type, 1.0, 1.0, kHistoryNow - c.ms_ago);
    t.trader_public_key = c.wallet;
    add_trade(t);
    const auto sold = at_time(kHistoryNow, [&] { return db_->check_dev_sold("MintA", "dev", 30); });
    ASSERT_TRUE(sold.ok()) << sold.error();
    EXPECT_EQ(*sold, c.sold);
  }
  run("DROP TABLE raw_transactions");
  EXPECT_FALSE(db_->check_dev_sold("MintA", "dev", 30).ok());
}

TEST_F(PriceHistory, TokenCountsWithStrictTimeWindows) {
  add_token("MintA", 1);
  add_token("MintB", 1);
  add_trade(trade_of("a1", "MintA", "buy", 1.0, 1.0, kHistoryNow - 3'599'999));
  add_trade(trade_of("a2", "MintA", "buy", 1.0, 1.0, kHistoryNow - 10));
  add_trade(trade_of("b1", "MintB", "buy", 1.0, 1.0, kHistoryNow - 3'600'000));
  add_trade(trade_of("c1", "MintC", "buy", 1.0, 1.0, kHistoryNow - 86'400'000));
  add_trade(trade_of("d1", "MintD", "buy", 1.0, 1.0, kHistoryNow - 86'399'999));
  // A mint counts by its newest trade, however old its others are.
  add_trade(trade_of("e1", "MintE", "buy", 1.0, 1.0, kHistoryNow - 2 * 86'400'000));
  add_trade(trade_of("e2", "MintE", "sell", 1.0, 1.0, kHistoryNow - 20));
  add_trade(trade_of("f1", "MintF", "buy", 1.0, 1.0, kHistoryNow - 2 * 86'400'000));
  const auto stats = at_time(kHistoryNow, [&] { return db_->get_token_stats(); });
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats->total_tokens, 2);
  EXPECT_EQ(stats->total_transactions, 8);
  EXPECT_EQ(stats->active_tokens_1h, 2);
  EXPECT_EQ(stats->active_tokens_24h, 4);
  EXPECT_EQ(stats->period_hours, 24.0);

  run("DELETE FROM raw_transactions");
  const auto empty = at_time(kHistoryNow, [&] { return db_->get_token_stats(); });
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->total_transactions, 0);
  EXPECT_EQ(empty->active_tokens_1h, 0);
  EXPECT_EQ(empty->active_tokens_24h, 0);
}

TEST_F(PriceHistory, ATokenWithoutATradeInTenMinutesIsInactive) {
  const std::int64_t now = runtime::synced_now_ms();
  add_trade(trade_of("recent", "Busy", "buy", 1.0, 1.0, now - 5 * 60'000));
  add_trade(trade_of("old", "Quiet", "buy", 1.0, 1.0, now - 11 * 60'000));
  EXPECT_FALSE(db_->get_token_activity("Busy"));
  EXPECT_TRUE(db_->get_token_activity("Quiet"));
  EXPECT_TRUE(db_->get_token_activity("Never"));
  run("DROP TABLE raw_transactions");
  EXPECT_FALSE(db_->get_token_activity("Quiet"));
}

}  // namespace
}  // namespace quorvel::database
