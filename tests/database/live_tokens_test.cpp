/*
 * These tests check the reads that list tokens for live display: one token by mint, the tokens
 * traded in the last day, and the two reads that answer mints only. Descriptive fields come from
 * the stored metadata, while the trading figures are fixed placeholders, and some of these differ
 * between the single read and the list. Reads that depend on the time run inside at_time with the
 * clock set to kNow, so the edge of the day can be tested to the millisecond.
 */
#include <gmock/gmock.h>

#include "database/database.hpp"
#include "token_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr std::int64_t kNow = 1'800'000'000'000;
// 24 × 60 × 60 × 1000 milliseconds, the same unit as the trade times.
constexpr std::int64_t kDay = 86'400'000;

// Order and repeats are kept, so a token listed twice would show.
std::vector<std::string> mints_of(const std::vector<records::TokenData>& tokens) {
  std::vector<std::string> mints;
  for (const auto& t : tokens) mints.push_back(t.mint);
  return mints;
}

// The placeholders both records share.
void expect_common_placeholders(const records::TokenData& t) {
  EXPECT_EQ(t.bot_activity_ratio, 0.0);
  EXPECT_EQ(t.top_wallet_ratio, 15.0);
  EXPECT_EQ(t.liquidity_usd, 0.0);
  EXPECT_EQ(t.top_10_holders_ratio, 0.0);
  EXPECT_EQ(t.holder_count, 0);
  EXPECT_EQ(t.transaction_count, 0);
  EXPECT_EQ(t.transactions_formatted, "0");
  EXPECT_EQ(t.zone_category, "watch");
  EXPECT_EQ(t.age_formatted, "0s");
  EXPECT_EQ(t.last_activity_formatted, "now");
  EXPECT_EQ(t.risk_level, "medium");
  EXPECT_EQ(t.priority_level, 3);
  EXPECT_FALSE(t.should_animate);
  // This holds only if the record was read with the clock set to kNow.
  EXPECT_EQ(t.last_transaction, kNow);
  // The loop list needs entries of one type, which is why the optional signal text and the
  // histories are checked separately.
  for (const auto& absent : {t.dev_percentage, t.macd_dif, t.macd_dea, t.macd_histogram, t.boll_upper, t.boll_middle,
                             t.boll_lower, t.rsi_value, t.obv_value, t.ma_obv_value, t.buy_sell_ratio_1m,
                             t.liquidity_market_cap_ratio, t.total_buy_sell_ratio, t.buy_pressure_pct}) {
    EXPECT_EQ(absent, std::nullopt);
  }
  EXPECT_EQ(t.macd_signal, std::nullopt);
  EXPECT_EQ(t.candles, std::nullopt);
  EXPECT_EQ(t.rsi_history, std::nullopt);
  EXPECT_EQ(t.bollinger_history, std::nullopt);
  for (double zero : {t.buy_volume, t.sell_volume, t.total_volume, t.avg_price, t.max_price, t.min_price,
                      t.max_market_cap, t.min_market_cap, t.current_price, t.current_market_cap, t.price_change_total,
                      t.comprehensive_score, t.explosion_score, t.frontend_score, t.tx_velocity_per_hour,
                      t.tx_velocity_per_minute, t.momentum_score, t.freshness_score, t.activity_score}) {
    EXPECT_EQ(zero, 0.0);
  }
}

class LiveTokens : public TokenDataTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the inserts below need its open database.
    TokenDataTest::SetUp();
    // Full is fetched at 300 and Bare at 100, which decides their order in the list test.
    TokenMetadata full = metadata_of("Full", 300);
    full.name = "Full Token";
    full.symbol = "FULL";
    full.image = "https://img.invalid/full.png";
    full.twitter = "https://x.invalid/full";
    full.telegram = "https://t.invalid/full";
    full.website = "https://full.invalid";
    ASSERT_TRUE(db_->insert_token_metadata(full).ok());
    add_token("Bare", 100);
  }
};

TEST_F(LiveTokens, OneTokenFromItsMetadataWithPlaceholders) {
  const auto full = at_time(kNow, [&] { return db_->get_live_token_data_by_mint("Full", 185.5); });
  ASSERT_TRUE(full.ok()) << full.error();
  ASSERT_TRUE(full->has_value());
  const records::TokenData& t = **full;
  expect_common_placeholders(t);
  EXPECT_EQ(t.mint, "Full");
  EXPECT_EQ(t.name, "Full Token");
  EXPECT_EQ(t.symbol, "FULL");
  EXPECT_EQ(t.image, "https://img.invalid/full.png");
  EXPECT_EQ(t.twitter, "https://x.invalid/full");
  EXPECT_EQ(t.telegram, "https://t.invalid/full");
  EXPECT_EQ(t.website, "https://full.invalid");
  EXPECT_EQ(t.sol_usd_price, 185.5);
  // From here on the placeholders are those of the single read. The list test expects others, for
  // example no ratio at all here and counts of 0 instead of absent ones.
  EXPECT_EQ(t.buy_sell_ratio, 1.0);
  EXPECT_EQ(t.behavior_score, 0.0);
  EXPECT_EQ(t.macd_score, 0.0);
  EXPECT_EQ(t.buy_count_1m, std::nullopt);
  EXPECT_EQ(t.total_sell_count, std::nullopt);
  EXPECT_EQ(t.first_transaction, kNow - kDay);
  EXPECT_EQ(t.volume_ratio, 1.0);
  EXPECT_EQ(t.price_formatted, "0");
  EXPECT_EQ(t.change24h_formatted, "0%");
  EXPECT_EQ(t.volume_formatted, "0");
  EXPECT_EQ(t.market_cap_formatted, "0");
  EXPECT_EQ(t.liquidity_formatted, "0");

  const auto bare = db_->get_live_token_data_by_mint("Bare", std::nullopt).value();
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->symbol, "UNK");
  EXPECT_EQ(bare->name, "Unknown");
  EXPECT_EQ(bare->image, "");
  EXPECT_EQ(bare->twitter, std::nullopt);
  EXPECT_EQ(bare->website, std::nullopt);
  EXPECT_EQ(bare->sol_usd_price, std::nullopt);

  add_trade(trade_of("s1", "NoMetadata", "buy", 1.0, 1.0, kNow));
  // Trades alone don't make a token: without metadata the read succeeds and answers nothing.
  EXPECT_EQ(db_->get_live_token_data_by_mint("NoMetadata", 1.0).value(), std::nullopt);
}

TEST_F(LiveTokens, EveryTokenTradedInTheLastDayOnceNewestFetchFirst) {
  // Both tokens have metadata but no trades yet, so neither is listed.
  EXPECT_THAT(at_time(kNow, [&] { return db_->get_live_tokens_data(std::nullopt); }).value(), IsEmpty());

  // Five trades must still give one entry for Bare.
  for (int i = 0; i < 5; ++i) add_trade(trade_of("bare-" + std::to_string(i), "Bare", "buy", 1.0, 1.0, kNow - i));
  // A trade exactly one day old still counts; the Stale trade below is one millisecond older and
  // does not.
  add_trade(trade_of("full-edge", "Full", "sell", 1.0, 1.0, kNow - kDay));
  // With the newest fetch time, Stale would head the list if it were let in.
  add_token("Stale", 500);
  add_trade(trade_of("stale", "Stale", "buy", 1.0, 1.0, kNow - kDay - 1));
  add_trade(trade_of("orphan", "NoMetadata", "buy", 1.0, 1.0, kNow));

  const auto listed = at_time(kNow, [&] { return db_->get_live_tokens_data(0.5); });
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_THAT(mints_of(*listed), ElementsAre("Full", "Bare"));
  const records::TokenData& t = listed->front();
  expect_common_placeholders(t);
  EXPECT_EQ(t.name, "Full Token");
  EXPECT_EQ(t.sol_usd_price, 0.5);
  EXPECT_EQ(t.buy_sell_ratio, std::nullopt);
  EXPECT_EQ(t.behavior_score, std::nullopt);
  EXPECT_EQ(t.macd_score, std::nullopt);
  EXPECT_EQ(t.buy_count_1m, 0);
  EXPECT_EQ(t.sell_count_1m, 0);
  EXPECT_EQ(t.total_buy_count, 0);
  EXPECT_EQ(t.total_sell_count, 0);
  // The list gives the present time here, where the single read goes back one day.
  EXPECT_EQ(t.first_transaction, kNow);
  EXPECT_EQ(t.volume_ratio, 0.0);
  EXPECT_EQ(t.price_formatted, "0.00000000 SOL");
  EXPECT_EQ(t.change24h_formatted, "0.0%");
  EXPECT_EQ(t.volume_formatted, "0 SOL");
  EXPECT_EQ(t.market_cap_formatted, "$0");
  EXPECT_EQ(t.liquidity_formatted, "$0");
  EXPECT_EQ(listed->back().symbol, "UNK");

  // The mint-only read answers the same tokens.
  const auto mints = at_time(kNow, [&] { return db_->get_live_token_mints(); });
  ASSERT_TRUE(mints.ok()) << mints.error();
  // Only the set of mints is checked, as this read is not held to an order.
  EXPECT_THAT(*mints, UnorderedElementsAre("Full", "Bare"));

  // Of the mints asked about, those traded in the day, metadata or not, in the order asked.
  const auto traded = at_time(kNow, [&] {
    return db_->get_traded_mints_among({"NoMetadata", "Stale", "Unknown", "Bare", "Full", "Bare"});
  });
  ASSERT_TRUE(traded.ok()) << traded.error();
  // Stale's trade is too old and Unknown has none. NoMetadata stays, because only trades are
  // looked at, and Bare appears twice because it was asked for twice.
  EXPECT_THAT(*traded, ElementsAre("NoMetadata", "Bare", "Full", "Bare"));
  EXPECT_THAT(db_->get_traded_mints_among({}).value(), IsEmpty());
}

TEST_F(LiveTokens, AnUnreadableRowFailsTheRead) {
  // The trade is needed to bring Full into the list, so that the second read below meets the bad
  // row too.
  add_trade(trade_of("s1", "Full", "buy", 1.0, 1.0, kNow));
  run("UPDATE tokens_metadata SET twitter = x'01' WHERE mint = 'Full'");
  EXPECT_FALSE(db_->get_live_token_data_by_mint("Full", std::nullopt).ok());
  // One unreadable row fails the whole list; it is not skipped.
  EXPECT_FALSE(at_time(kNow, [&] { return db_->get_live_tokens_data(std::nullopt); }).ok());
}

}  // namespace
}  // namespace quorvel::database
