/*
 * Checks the JSON rows that a radar token record becomes, both as nlohmann::json values and as
 * text written straight through a TextWriter. The value functions are pinned first, by a literal
 * row and by key counts; they then serve as the reference that the text writers must match byte
 * for byte. full_token supplies the usual record, and odd_tokens varies it with awkward texts and
 * numbers. Absent and non-finite values have to come out as null in both forms, with the key kept.
 * The last test covers the warning logged for scores that are not above zero.
 */
#include "radar/radar_token_json.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "utils/json/convert.hpp"

namespace quorvel::radar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every field a distinct value, some optionals absent and one NaN, so that a
// key copied from the wrong field or left out shows in the text.
records::TokenData full_token() {
  records::TokenData t;
  t.mint = "MintAAAA1111";
  t.symbol = "MOON";
  t.name = "Moon";
  t.twitter = "https://x.com/moon";
  t.transaction_count = 12;
  t.last_transaction = 1'700'000'060'000;
  t.first_transaction = 1'700'000'000'000;
  t.buy_volume = 3.5;
  t.sell_volume = 1.25;
  t.total_volume = 4.75;
  t.current_price = 0.625;
  t.avg_price = 0.5;
  t.max_price = 0.75;
  t.min_price = 0.25;
  t.price_change_total = 150.0;
  t.current_market_cap = 60.125;
  t.max_market_cap = 90.5;
  t.min_market_cap = 30.25;
  t.price_formatted = "$0.62500000";
  t.change24h_formatted = "+150.0%";
  t.volume_formatted = "$4.75";
  t.market_cap_formatted = "$60";
  t.liquidity_formatted = "$1.2K";
  t.transactions_formatted = "12";
  t.age_formatted = "1m";
  t.last_activity_formatted = "now";
  t.buy_sell_ratio = 2.0;
  t.risk_level = "low";
  t.bot_activity_ratio = 0.1;
  t.comprehensive_score = 78.5;
  t.explosion_score = 40.0;
  t.zone_category = "hot";
  t.frontend_score = 77.0;
  t.tx_velocity_per_hour = 120.0;
  t.tx_velocity_per_minute = 2.0;
  t.volume_ratio = 2.8;
  t.momentum_score = 55.5;
  t.freshness_score = 90.0;
  t.activity_score = 60.0;
  t.should_animate = true;
  t.priority_level = 2;
  t.liquidity_usd = 1200.0;
  t.sol_usd_price = 150.0;
  // A present zero: the row must say 0 under "holders", since null is kept for an absent count.
  t.holder_count = 0;
  t.top_10_holders_ratio = 35.5;
  t.macd_dif = 0.5;
  // A field that is set, but to NaN. The golden row's null for macd_histogram comes from this
  // value, while its null for macd_dea comes from a field left unset.
  t.macd_histogram = kNaN;
  t.macd_signal = "bullish";
  t.macd_score = 70.0;
  t.rsi_value = 64.25;
  t.buy_count_1m = 3;
  t.sell_count_1m = 1;
  t.buy_sell_ratio_1m = 3.0;
  t.total_buy_count = 8;
  t.total_sell_count = 4;
  t.total_buy_sell_ratio = 2.0;
  t.buy_pressure_pct = 75.0;
  // Set although the plain row has no such key, so that an indicator leaking into the golden text
  // would show.
  t.boll_upper = 0.7;
  return t;
}

// Keys stand in byte order, as nlohmann::json's default object sorts them, so a new plain key goes
// in at its sorted place and raises both counts, 66 and 71, in the tests below. Some keys differ
// from their fields: holder_count is written as "holders" and top_10_holders_ratio as "top10".
// full_token sets no macd_velocity; the 2.0 here equals tx_velocity_per_minute, and the next test
// expects null when that rate is infinite.
constexpr const char* kGoldenRow =
    R"({"activity_score":60.0,"age_formatted":"1m","avg_price":0.5,"behavior_score":null,"bot_activity_ratio":0.1,)"
    R"("buy_count_1m":3,"buy_pressure_pct":75.0,"buy_sell_ratio":2.0,"buy_sell_ratio_1m":3.0,"buy_volume":3.5,)"
    R"("change24h_formatted":"+150.0%","comprehensive_score":78.5,"current_market_cap":60.125,"current_price":0.625,)"
    R"("dev_pct":null,"explosion_score":40.0,"first_transaction":1700000000000,"freshness_score":90.0,)"
    R"("frontend_score":77.0,"holders":0,"image":null,"last_activity_formatted":"now","last_transaction":1700000060000,)"
    R"("liquidity_formatted":"$1.2K","liquidity_market_cap_ratio":null,"liquidity_usd":1200.0,"macd_dea":null,)"
    R"("macd_dif":0.5,"macd_histogram":null,"macd_score":70.0,"macd_signal":"bullish","macd_velocity":2.0,)"
    R"("market_cap_formatted":"$60","max_market_cap":90.5,"max_price":0.75,"min_market_cap":30.25,"min_price":0.25,)"
    R"("mint":"MintAAAA1111","momentum_score":55.5,"name":"Moon","price_change_total":150.0,)"
    R"("price_formatted":"$0.62500000","priority_level":2,"risk_level":"low","rsi_value":64.25,"sell_count_1m":1,)"
    R"("sell_volume":1.25,"should_animate":true,"sol_usd_price":150.0,"symbol":"MOON","telegram":null,"top10":35.5,)"
    R"("top_wallet_ratio":null,"total_buy_count":8,"total_buy_sell_ratio":2.0,"total_sell_count":4,)"
    R"("total_volume":4.75,"transaction_count":12,"transactions_formatted":"12","twitter":"https://x.com/moon",)"
    R"("tx_velocity_per_hour":120.0,"tx_velocity_per_minute":2.0,"volume_formatted":"$4.75","volume_ratio":2.8,)"
    R"("website":null,"zone_category":"hot"})";

// What sets an indicator row apart from a plain one. The indicator test erases these keys and must
// be left with the plain row, so a further indicator has to be listed here too.
const std::vector<std::string> kIndicatorKeys = {"boll_upper", "boll_middle", "boll_lower", "obv_value",
                                                 "ma_obv_value"};

TEST(RadarTokenRow, GoldenTextHasEveryKeyInByteOrder) {
  const auto row = radar_token_json(full_token());
  EXPECT_EQ(row.size(), 66u);
  EXPECT_EQ(row.dump(), kGoldenRow);
}

TEST(RadarTokenRow, AbsentAndNonFiniteValuesAreNullUnderKeptKeys) {
  records::TokenData t;
  t.mint = "M";
  // Two ways to null meet in this record: optionals never set, and doubles that are set but not
  // finite.
  t.comprehensive_score = kNaN;
  t.tx_velocity_per_minute = kInf;
  const auto row = radar_token_json(t);
  ASSERT_EQ(row.size(), 66u);
  for (const char* key : {"symbol", "name", "image", "twitter", "telegram", "website", "risk_level", "macd_signal",
                          "holders", "top10", "dev_pct", "buy_count_1m", "total_sell_count", "buy_pressure_pct",
                          "comprehensive_score", "tx_velocity_per_minute", "macd_velocity"}) {
    // is_null looks at the value itself. The library also prints a NaN number as null, so
    // comparing dumped text would not tell the two apart.
    EXPECT_TRUE(row.at(key).is_null()) << key;
  }
  // Texts that the record always has stay texts, empty or not.
  EXPECT_EQ(row.at("price_formatted"), "");
  // Neither of these is optional in the row: a bare record gives 0 and false, not null.
  EXPECT_EQ(row.at("priority_level"), 0);
  EXPECT_EQ(row.at("should_animate"), false);
}

TEST(RadarTokenRow, IndicatorRowAddsFiveKeysNullWhenAbsent) {
  records::TokenData bare;
  bare.mint = "M";
  const auto row = radar_token_json_with_indicators(bare);
  // The 66 plain keys plus the 5 indicators.
  EXPECT_EQ(row.size(), 71u);
  for (const auto& key : kIndicatorKeys) EXPECT_TRUE(row.at(key).is_null()) << key;

  // boll_upper keeps its 0.7 from full_token, so together with the lines below four indicators are
  // finite and one is infinite.
  auto token = full_token();
  token.boll_middle = 0.5;
  token.boll_lower = 0.3;
  token.obv_value = -42.0;
  token.ma_obv_value = kInf;
  auto with = radar_token_json_with_indicators(token);
  EXPECT_EQ(with.at("boll_upper"), 0.7);
  EXPECT_EQ(with.at("boll_middle"), 0.5);
  EXPECT_EQ(with.at("boll_lower"), 0.3);
  EXPECT_EQ(with.at("obv_value"), -42.0);
  EXPECT_TRUE(with.at("ma_obv_value").is_null());
  for (const auto& key : kIndicatorKeys) with.erase(key);
  EXPECT_EQ(with, radar_token_json(token)) << "the other keys are the plain row's";
}

// Rows that a writer could get wrong: texts to escape and non-ASCII ones,
// numbers at the edges of their forms, absent and non-finite values.
std::vector<records::TokenData> odd_tokens() {
  std::vector<records::TokenData> tokens;
  tokens.push_back(full_token());
  // No optional is set and the mint is empty, which must be written as an empty text and not as
  // null.
  records::TokenData bare;
  bare.mint = "";
  tokens.push_back(bare);
  auto escaped = full_token();
  escaped.mint = "Mint\"quoted\\slash";
  escaped.name = std::string("tab\tnew\nline\r\b\f") + '\x01' + '\x1f' + "end";
  escaped.symbol = "Ünïcødé 🚀 月";
  escaped.image = "https://example.invalid/a?b=c&d=\u00e9";
  // The library leaves a slash unescaped, so a writer that escaped it for HTML would differ.
  escaped.price_formatted = "</script>";
  tokens.push_back(escaped);
  auto numbers = full_token();
  numbers.mint = "MintNumbers";
  numbers.buy_volume = kNaN;
  numbers.sell_volume = kInf;
  numbers.total_volume = -kInf;
  numbers.current_price = 1e-9;
  numbers.avg_price = 0.00001234;
  numbers.max_price = 1e21;
  // Negative zero keeps its sign in the library's text, so a writer that treats it as plain zero
  // is caught.
  numbers.min_price = -0.0;
  numbers.max_market_cap = 123456789012345678.0;
  // The smallest positive double; boll_middle below is the largest finite one. Both are finite and
  // must stay numbers.
  numbers.min_market_cap = 5e-324;
  numbers.price_change_total = -42.5;
  numbers.liquidity_usd = kNaN;
  numbers.macd_dea = -kInf;
  numbers.boll_middle = 1.7976931348623157e308;
  // The sum is 0.30000000000000004, which needs 17 significant digits to read back as the same
  // double. Like boll_middle, it appears only in rows with indicators.
  numbers.obv_value = 0.1 + 0.2;
  // INT64_MIN has no positive counterpart in 64 bits, so a writer that negates first and then
  // prints digits would overflow.
  numbers.transaction_count = INT64_MIN;
  numbers.last_transaction = INT64_MAX;
  numbers.priority_level = -7;
  numbers.holder_count = INT32_MAX;
  numbers.total_sell_count = INT32_MIN;
  numbers.symbol.reset();
  numbers.macd_signal.reset();
  tokens.push_back(numbers);
  return tokens;
}

// Taking the writer as a function pointer sends plain and indicator rows through the same steps.
std::string rows_written(void (*write)(utils::json::Writer&, const std::vector<records::TokenData>&),
                         const std::vector<records::TokenData>& tokens) {
  std::string text;
  utils::json::TextWriter w(text);
  write(w, tokens);
  return text;
}

TEST(RadarTokenRow, RowsWrittenAsTextAreTheBytesOfTheirValues) {
  const auto tokens = odd_tokens();
  nlohmann::json plain = nlohmann::json::array();
  nlohmann::json indicators = nlohmann::json::array();
  for (const auto& token : tokens) {
    plain.push_back(radar_token_json(token));
    indicators.push_back(radar_token_json_with_indicators(token));
  }
  EXPECT_EQ(rows_written(write_radar_token_rows, tokens), utils::json::to_text(plain));
  EXPECT_EQ(rows_written(write_radar_token_rows_with_indicators, tokens), utils::json::to_text(indicators));
  for (const auto& token : tokens) {
    auto update = radar_token_json_with_indicators(token);
    // The expected object sorts this key into place, so the writer cannot simply append it:
    // "timestamp" belongs after "telegram" and before "top10".
    update["timestamp"] = 1'700'000'000'123;
    std::string text;
    utils::json::TextWriter w(text);
    write_radar_token_update(w, token, 1'700'000'000'123);
    EXPECT_EQ(text, utils::json::to_text(update)) << token.mint;
  }
  // The comparisons above show only that two paths agree; this one ties the written text to the
  // literal row as well.
  EXPECT_EQ(rows_written(write_radar_token_rows, {full_token()}), std::string("[") + kGoldenRow + "]");
  EXPECT_EQ(rows_written(write_radar_token_rows, {}), "[]");
  EXPECT_EQ(rows_written(write_radar_token_rows_with_indicators, {}), "[]");
}

// The second call passes the records as b, a. Output sorted by mint would pass the first check but
// fail that one.
TEST(RadarTokenRow, RowsKeepTheRecordsOrder) {
  auto a = full_token();
  auto b = full_token();
  b.mint = "MintBBBB";
  b.holder_count.reset();
  const auto plain = nlohmann::json::parse(rows_written(write_radar_token_rows, {a, b}));
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].at("mint"), "MintAAAA1111");
  EXPECT_EQ(plain[1].at("mint"), "MintBBBB");
  EXPECT_TRUE(plain[1].at("holders").is_null());
  const auto indicators = nlohmann::json::parse(rows_written(write_radar_token_rows_with_indicators, {b, a}));
  ASSERT_EQ(indicators.size(), 2u);
  EXPECT_EQ(indicators[0].at("mint"), "MintBBBB");
  // Equality can hold despite the NaN macd_histogram in full_token because both sides carry null
  // for it; a NaN number is not equal even to itself.
  EXPECT_EQ(indicators[1], radar_token_json_with_indicators(a));
}

TEST(ZeroScoreWarning, WarnsForEachScoreNotAboveZeroAndReturnsAll) {
  std::vector<records::TokenData> tokens(4);
  // NaN must be warned about as well, although NaN <= 0 is false, so the condition has to act like
  // "not greater than zero". Three of the four records qualify, and all four come back in their
  // order.
  const std::vector<std::pair<std::string, double>> cases = {
      {"GoodMint111", 5.0}, {"ZeroMint111", 0.0}, {"NaNMint", kNaN}, {"NegMint1111", -1.0}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    tokens[i].mint = cases[i].first;
    tokens[i].comprehensive_score = cases[i].second;
  }
  // Has to exist before the call, or the warnings would be logged with nothing capturing them.
  quorvel::testing::LogCapture logs;
  const auto returned = warn_zero_score_tokens(tokens);
  ASSERT_EQ(returned.size(), 4u);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(returned[i].mint, cases[i].first);
  EXPECT_EQ(logs.count("has zero score"), 3u);
  EXPECT_FALSE(logs.contains("GoodMint"));
  // The log shows the first eight characters of a mint: ZeroMint111 becomes ZeroMint and
  // NegMint1111 becomes NegMint1, while the seven of NaNMint stay whole.
  EXPECT_TRUE(logs.contains(
      "WARN  quorvel_v2_lib::commands::radar] ⚠️ [EMIT-ALL] Token ZeroMint has zero score, may need recalculation"));
  EXPECT_TRUE(logs.contains("⚠️ [EMIT-ALL] Token NaNMint has zero score"));
  EXPECT_TRUE(logs.contains("⚠️ [EMIT-ALL] Token NegMint1 has zero score"));
}

}  // namespace
}  // namespace quorvel::radar
