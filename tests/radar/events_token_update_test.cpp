/*
 * Pins down the event sent for a single token: its keys, their order, the form of its numbers and
 * the way absent values are written. One fully filled record and its expected JSON text serve as
 * the reference, and the other cases change a few fields and expect the rest to stay the same.
 * Further tests cover the radar's start, when updates are dropped with a success, and an emitter
 * that refuses the event, whose error goes back to the caller.
 */
#include "radar/events_token_update.hpp"

#include <limits>

#include "events/events_fixture.hpp"

namespace quorvel::testing {
namespace {

using nlohmann::json;

// Fills 70 fields, with values that differ wherever a mix-up of two keys should show. The emitter
// sends them as they stand, so the figures need not be recalculated, but they do fit together, as
// the comments below show.
records::TokenData sample_token() {
  records::TokenData t;
  t.mint = "MintTok1";
  t.symbol = "TOK";
  t.name = "Token One";
  t.image = "https://img/tok.png";
  t.twitter = "https://x.com/tok";
  t.telegram = "https://t.me/tok";
  t.website = "https://tok.io";
  t.transaction_count = 42;
  // 300,000 ms after the first transaction, which is the "5m" of age_formatted.
  t.last_transaction = 1700000300000;
  t.first_transaction = 1700000000000;
  t.buy_volume = 12.5;
  t.sell_volume = 3.25;
  // The sum of both volumes, 12.5 + 3.25, shown rounded as "$16" further down.
  t.total_volume = 15.75;
  t.current_price = 0.000002;
  t.avg_price = 0.0000015;
  t.max_price = 0.000003;
  t.min_price = 0.000001;
  t.price_change_total = 100.0;
  t.current_market_cap = 2000.0;
  t.max_market_cap = 3000.0;
  t.min_market_cap = 1000.0;
  t.price_formatted = "$0.00000200";
  t.change24h_formatted = "+100.00%";
  t.volume_formatted = "$16";
  t.market_cap_formatted = "$2.0K";
  t.liquidity_formatted = "$500";
  t.transactions_formatted = "42";
  t.age_formatted = "5m";
  t.last_activity_formatted = "< 1m";
  // 12.5 / 3.25 is about 3.85, kept here as 3.8.
  t.buy_sell_ratio = 3.8;
  t.behavior_score = 70.0;
  t.risk_level = "healthy";
  t.bot_activity_ratio = 0.1;
  t.top_wallet_ratio = 0.2;
  t.comprehensive_score = 81.5;
  t.explosion_score = 12.0;
  t.zone_category = "hot";
  t.frontend_score = 80.0;
  // 42 transactions in five minutes make 8.4 a minute and 504 an hour.
  t.tx_velocity_per_hour = 504.0;
  t.tx_velocity_per_minute = 8.4;
  t.volume_ratio = 1.5;
  t.momentum_score = 60.0;
  t.freshness_score = 90.0;
  t.activity_score = 75.0;
  t.should_animate = true;
  t.priority_level = 2;
  t.liquidity_usd = 500.0;
  t.sol_usd_price = 150.0;
  // This field and the next two change their names on the way out: holder_count becomes holders,
  // top_10_holders_ratio becomes top10 and dev_percentage becomes dev_pct.
  t.holder_count = 37;
  t.top_10_holders_ratio = 45.5;
  t.dev_percentage = 3.0;
  t.macd_dif = 0.01;
  t.macd_dea = 0.005;
  // The difference of the two values above, 0.01 - 0.005.
  t.macd_histogram = 0.005;
  t.macd_signal = "Buy";
  t.macd_score = 65.0;
  t.boll_upper = 0.0000025;
  t.boll_middle = 0.000002;
  t.boll_lower = 0.0000015;
  t.rsi_value = 55.0;
  t.obv_value = 1200.0;
  t.ma_obv_value = 1100.0;
  t.buy_count_1m = 6;
  t.sell_count_1m = 2;
  // 6 buys to 2 sells. In the same way the totals 30 and 12 add up to the 42 transactions and give
  // the ratio 2.5.
  t.buy_sell_ratio_1m = 3.0;
  t.total_buy_count = 30;
  t.total_sell_count = 12;
  // Liquidity of 500 against a market cap of 2000, in percent.
  t.liquidity_market_cap_ratio = 25.0;
  t.total_buy_sell_ratio = 2.5;
  t.buy_pressure_pct = 380.0;
  return t;
}

// The expected payload, with its keys in ascending order. NOW stands where the time of sending
// goes, as that differs from run to run; without quotes it is not valid JSON, so it has to be
// replaced before the text can be parsed.
const std::string kSampleText =
    R"({"activity_score":75.0,"age_formatted":"5m","avg_price":1.5e-6,"behavior_score":70.0,)"
    R"("boll_lower":1.5e-6,"boll_middle":2e-6,"boll_upper":2.5e-6,"bot_activity_ratio":0.1,)"
    R"("buy_count_1m":6,"buy_pressure_pct":380.0,"buy_sell_ratio":3.8,"buy_sell_ratio_1m":3.0,)"
    R"("buy_volume":12.5,"change24h_formatted":"+100.00%","comprehensive_score":81.5,)"
    R"("current_market_cap":2000.0,"current_price":2e-6,"dev_pct":3.0,"explosion_score":12.0,)"
    R"("first_transaction":1700000000000,"freshness_score":90.0,"frontend_score":80.0,"holders":37,)"
    R"("image":"https://img/tok.png","last_activity_formatted":"< 1m","last_transaction":1700000300000,)"
    R"("liquidity_formatted":"$500","liquidity_market_cap_ratio":25.0,"liquidity_usd":500.0,)"
    R"("ma_obv_value":1100.0,"macd_dea":0.005,"macd_dif":0.01,"macd_histogram":0.005,"macd_score":65.0,)"
    R"("macd_signal":"Buy","macd_velocity":8.4,"market_cap_formatted":"$2.0K","max_market_cap":3000.0,)"
    R"("max_price":3e-6,"min_market_cap":1000.0,"min_price":1e-6,"mint":"MintTok1","momentum_score":60.0,)"
    R"("name":"Token One","obv_value":1200.0,"price_change_total":100.0,"price_formatted":"$0.00000200",)"
    R"("priority_level":2,"risk_level":"healthy","rsi_value":55.0,"sell_count_1m":2,"sell_volume":3.25,)"
    R"("should_animate":true,"sol_usd_price":150.0,"symbol":"TOK","telegram":"https://t.me/tok",)"
    R"("timestamp":NOW,"top10":45.5,"top_wallet_ratio":0.2,"total_buy_count":30,"total_buy_sell_ratio":2.5,)"
    R"("total_sell_count":12,"total_volume":15.75,"transaction_count":42,"transactions_formatted":"42",)"
    R"("twitter":"https://x.com/tok","tx_velocity_per_hour":504.0,"tx_velocity_per_minute":8.4,)"
    R"("volume_formatted":"$16","volume_ratio":1.5,"website":"https://tok.io","zone_category":"hot"})";

class TokenUpdate : public EventsTest {};

TEST_F(TokenUpdate, TheViewRecordInAscendingKeyOrder) {
  EXPECT_TRUE(run(radar::emit_individual_token_update(sink_, sample_token())).ok());
  // Comparing text and not parsed JSON also fixes the key order and the number forms, such as
  // 1.5e-6 or 75.0, which a parsed comparison would let pass.
  EXPECT_EQ(masked_text_of("individual-token-update"), kSampleText);
  EXPECT_THAT(log_.messages("quorvel_v2_lib::modules::events"), ::testing::IsEmpty());
}

TEST_F(TokenUpdate, AbsentAndNonFiniteValues) {
  struct Case {
    const char* name;
    // A captureless lambda converts to this plain function pointer, which keeps the table a simple
    // array.
    void (*change)(records::TokenData&);
    json expected;  // the keys that differ from the sample
  };
  // An absent value must show up as null under its usual key and not vanish. NaN and infinity
  // become null as well, since JSON has no number for them. Zero holders stay 0, apart from an
  // unknown count. The velocity row changes one field and expects two keys to follow, because
  // macd_velocity repeats tx_velocity_per_minute.
  const Case cases[] = {
      {"no metadata texts",
       [](records::TokenData& t) { t.symbol = t.name = t.image = t.twitter = t.telegram = t.website = {}; },
       {{"symbol", nullptr}, {"name", nullptr}, {"image", nullptr}, {"twitter", nullptr}, {"telegram", nullptr},
        {"website", nullptr}}},
      {"price NaN", [](records::TokenData& t) { t.current_price = std::numeric_limits<double>::quiet_NaN(); },
       {{"current_price", nullptr}}},
      {"optional inf", [](records::TokenData& t) { t.rsi_value = -std::numeric_limits<double>::infinity(); },
       {{"rsi_value", nullptr}}},
      {"no holder count", [](records::TokenData& t) { t.holder_count.reset(); }, {{"holders", nullptr}}},
      {"zero holders", [](records::TokenData& t) { t.holder_count = 0; }, {{"holders", 0}}},
      {"velocity", [](records::TokenData& t) { t.tx_velocity_per_minute = 2.5; },
       {{"tx_velocity_per_minute", 2.5}, {"macd_velocity", 2.5}}},
      {"flow counts absent",
       [](records::TokenData& t) {
         // Just the cleared fields turn to null: sell_count_1m and buy_sell_ratio_1m keep their
         // sample values, so the emitter does not derive one from another.
         t.buy_count_1m.reset();
         t.total_buy_sell_ratio.reset();
         t.macd_signal.reset();
       },
       {{"buy_count_1m", nullptr}, {"total_buy_sell_ratio", nullptr}, {"macd_signal", nullptr}}},
  };
  // Puts a 0 in place of the three letters NOW, so that the sample parses.
  json sample = json::parse(kSampleText.substr(0, kSampleText.find("NOW")) + "0" +
                            kSampleText.substr(kSampleText.find("NOW") + 3));
  for (const auto& c : cases) {
    // A fresh recorder for each case keeps the events of earlier cases out of value_of.
    RecordedEvents recorded;
    auto token = sample_token();
    c.change(token);
    EXPECT_TRUE(runtime::block_on(radar::emit_individual_token_update(recorded.sink(), token)).ok());
    json sent = recorded.value_of("individual-token-update");
    // The 70 fields of the sample, plus timestamp and macd_velocity, make 72 keys, whatever is
    // absent.
    ASSERT_EQ(sent.size(), 72u) << c.name;
    EXPECT_EQ(sent["mint"], "MintTok1") << c.name;
    json expected = sample;
    // Overwrites the keys that the case names and leaves the others at the sample's values, so an
    // unwanted side effect on another key fails the comparison.
    expected.update(c.expected);
    // Matches the 0 that replaced NOW in the parsed sample.
    sent["timestamp"] = 0;
    EXPECT_EQ(sent, expected) << c.name;
  }
}

TEST_F(TokenUpdate, NothingLeavesWhileTheRadarHoldsEventsBack) {
  // While this is set the call answers with success but sends nothing, so a caller can't tell from
  // the status whether an event went out.
  radar::RADAR_INIT_IN_PROGRESS.store(true);
  EXPECT_TRUE(run(radar::emit_individual_token_update(sink_, sample_token())).ok());
  EXPECT_TRUE(events_.sent().empty());

  radar::RADAR_INIT_IN_PROGRESS.store(false);
  EXPECT_TRUE(run(radar::emit_individual_token_update(sink_, sample_token())).ok());
  // Two calls but one event: the update held back earlier was dropped and not kept for later.
  EXPECT_THAT(events_.names(), ::testing::ElementsAre("individual-token-update"));
}

TEST_F(TokenUpdate, ARefusedEmissionIsAnsweredNotLogged) {
  events_.refuse("individual-token-update");
  const runtime::Status sent = run(radar::emit_individual_token_update(sink_, sample_token()));
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "Failed to emit individual token update: window is gone");
  // Reporting the refusal is left to the caller, which gets it as the returned error; a line here
  // as well would show the same failure twice.
  EXPECT_THAT(log_.messages("quorvel_v2_lib::modules::events"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace quorvel::testing
