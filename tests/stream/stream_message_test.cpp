/*
 * Pins how one JSON message from the stream becomes a database record. Each record test passes a
 * literal message and a fixed current time to read_trade_record or read_creation_record and
 * compares the resulting fields, so the results do not depend on the real clock. A trade fills
 * gaps with defaults, while a creation that lacks a needed field gives a successful result with no
 * record in it. In both, a time that overflows is an error. The last tests check the number and
 * time-of-day formatters directly.
 */
#include "stream/stream_message.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace quorvel::stream {
namespace {

using nlohmann::json;

// Milliseconds, 100 s after the 1700000000 s that messages below carry, so that time falls inside
// the accepted window. It divides evenly by 1000, which the cases built from kNow / 1000 rely on.
constexpr std::int64_t kNow = 1'700'000'100'000;

database::RawTransaction trade(const json& message) {
  // A failed read marks the test as failed but does not stop it: the caller goes on with a default
  // record, so further expectations may fail as a consequence of the first.
  auto record = read_trade_record(message, kNow);
  EXPECT_TRUE(record.ok()) << record.error();
  return record.ok() ? *record : database::RawTransaction{};
}

TEST(TradeRecord, ReadsAnUpperCaseBuyWithItsDefaultsAndTexts) {
  const auto tx = trade(json::parse(
      R"({"txType":"BUY","mint":"M1","tokenAmount":1000,"solAmount":0.05,"price":0.00000005,"timestamp":1700000000})"));
  EXPECT_EQ(tx.tx_type, "BUY");
  EXPECT_EQ(tx.timestamp, 1'700'000'000'000);
  EXPECT_EQ(tx.timestamp_ms, 1'700'000'000'000);
  EXPECT_EQ(tx.time_formatted, "22:13:20");
  EXPECT_EQ(tx.price_formatted, "0.000000050");
  EXPECT_EQ(tx.token_amount_formatted, "1000.00");
  EXPECT_EQ(tx.sol_amount_formatted, "0.0500");
  // No marketCapSol was sent, so the value is derived from the price: 0.00000005 * 1,000,000,000 =
  // 50.
  EXPECT_DOUBLE_EQ(tx.market_cap_sol, 50.0);
  // Without a signature the record gets "raw-" followed by the current time in milliseconds, here
  // kNow.
  EXPECT_EQ(tx.signature, "raw-1700000100000");
  EXPECT_EQ(tx.pool, "unknown");
  EXPECT_EQ(tx.trader_public_key, "unknown");
  EXPECT_FALSE(tx.block.has_value());
  EXPECT_FALSE(tx.inserted_at.has_value());
  EXPECT_FALSE(tx.comprehensive_score.has_value());
}

TEST(TradeRecord, TellsTimeUnitsApartAndFallsBackToNow) {
  struct Case {
    const char* timestamp;  // JSON text, or empty for no key
    std::int64_t expected;
  };
  // Seconds must lie between seven days before and one hour after now, both ends included:
  // 1700000100 - 604800 = 1699395300 and 1700000100 + 3600 = 1700003700. Microseconds are divided
  // by 1000 with the rest cut off, which is how the largest signed value becomes 9223372036854775.
  const Case cases[] = {
      {"1700000000", 1'700'000'000'000},
      {"1600000000", kNow},                       // more than seven days old
      {"1699395300", 1'699'395'300'000},          // exactly seven days back
      {"1699395299", kNow},                       // one second more
      {"1700003700", 1'700'003'700'000},          // exactly one hour ahead
      {"1700003701", kNow},
      {"1700000000000000", 1'700'000'000'000},    // microseconds
      {"1700000000000", 1'700'000'000'000},       // milliseconds
      {"999999999999", kNow},                     // seconds, far in the future
      {"1700000000.5", kNow},                     // not an integer
      {"\"1700000000\"", kNow},                   // a text
      {"0", kNow},
      {"-5", kNow},
      {"9223372036854775807", 9'223'372'036'854'775},
      {"9223372036854775808", kNow},              // above the signed range
      {"", kNow},
  };
  for (const auto& c : cases) {
    json message = {{"txType", "buy"}};
    // Parsing the text keeps its JSON type, so 1700000000, 1700000000.5 and the quoted form reach
    // the reader as integer, float and string.
    if (*c.timestamp) message["timestamp"] = json::parse(c.timestamp);
    EXPECT_EQ(trade(message).timestamp, c.expected) << c.timestamp;
  }
}

TEST(TradeRecord, RefusesSecondsThatOverflowInMilliseconds) {
  // The value itself fits in 64 bits, but times 1000 it does not. That is an error, whereas a
  // small negative such as -5 above merely falls back to now.
  auto record = read_trade_record(json{{"txType", "buy"}, {"timestamp", -9'000'000'000'000'000'000}}, kNow);
  ASSERT_FALSE(record.ok());
  EXPECT_THAT(record.error(), ::testing::HasSubstr("Invalid timestamp"));
}

TEST(TradeRecord, PriceAndMarketCapFallbacks) {
  struct Case {
    json message;
    std::string price_formatted;
    double market_cap;
  };
  // A sent marketCapSol wins over the derived value. Otherwise only a positive price yields a cap:
  // 0.000001 gives 1000, while 0 and -0.5 give 0, and a price sent as text counts as 0.
  const Case cases[] = {
      {{{"price", 0}}, "0.000000000", 0.0},
      {{{"price", 0.000001}}, "0.000001000", 1000.0},
      {{{"price", 0.000001}, {"marketCapSol", 33.5}}, "0.000001000", 33.5},
      {{{"price", -0.5}}, "-0.500000000", 0.0},
      {{{"price", "0.1"}}, "0.000000000", 0.0},
  };
  for (const auto& c : cases) {
    const auto tx = trade(c.message);
    EXPECT_EQ(tx.price_formatted, c.price_formatted) << c.message;
    EXPECT_DOUBLE_EQ(tx.market_cap_sol, c.market_cap) << c.message;
  }
}

TEST(TradeRecord, FieldsOfTheWrongTypeReadAsAbsent) {
  const auto tx = trade(json::parse(R"({"txType":"sell","tokenAmount":"12","solAmount":null,"block":5.5,"mint":7})"));
  EXPECT_EQ(tx.token_amount, 0.0);
  EXPECT_EQ(tx.sol_amount, 0.0);
  EXPECT_FALSE(tx.block.has_value());
  EXPECT_EQ(tx.mint, "unknown");
  for (const char* text : {"[1,2]", "42", "\"buy\"", "null"}) {
    const auto not_object = trade(json::parse(text));
    EXPECT_EQ(not_object.tx_type, "unknown") << text;
    EXPECT_EQ(not_object.mint, "unknown") << text;
  }
}

TEST(TradeRecord, MessageKindComesFromTxTypeOrEvent) {
  struct Case {
    const char* message;
    std::optional<std::string> kind;
  };
  // txType is preferred when it is a string; a number there is passed over in favour of event. The
  // kind keeps the case it was sent in, so callers have to compare it without regard to case.
  const Case cases[] = {
      {R"({"txType":"Create"})", "Create"},
      {R"({"event":"create"})", "create"},
      {R"({"txType":5,"event":"create"})", "create"},
      {R"({"txType":"buy","event":"create"})", "buy"},
      {R"({"other":1})", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(message_kind(json::parse(c.message)), c.kind) << c.message;
  EXPECT_TRUE(equals_ignoring_ascii_case("CrEaTe", "create"));
  EXPECT_FALSE(equals_ignoring_ascii_case("create ", "create"));
  // The trade record itself looks at txType alone, so a kind given only in event leaves tx_type at
  // its default.
  EXPECT_EQ(trade(json{{"event", "buy"}}).tx_type, "unknown");
}

TEST(CreationRecord, NeedsItsFourFields) {
  const json full = json::parse(R"({"txType":"create","mint":"M","traderPublicKey":"Dev","initialBuy":1234.5,
      "price":0.00001234,"timestamp":1700000000000,"slot":77,"vSolInBondingCurve":30})");
  auto record = read_creation_record(full, kNow);
  ASSERT_TRUE(record.ok());
  // Two levels are checked: ok() tells that nothing went wrong, has_value() that the message held
  // a complete creation.
  ASSERT_TRUE(record->has_value());
  const auto& tx = **record;
  EXPECT_EQ(tx.signature, "");
  EXPECT_EQ(tx.tx_type, "create");
  EXPECT_EQ(tx.pool, "pump");
  EXPECT_EQ(tx.timestamp, 1'700'000'000'000);
  EXPECT_EQ(tx.timestamp_ms, 1'700'000'000'000);
  EXPECT_EQ(tx.block, 77);
  EXPECT_EQ(tx.inserted_at, kNow);
  EXPECT_EQ(tx.token_amount_formatted, "1234.50");
  EXPECT_EQ(tx.sol_amount_formatted, "0.00");
  // The price text differs from a trade's: with nine places the same value would read 0.000012340.
  EXPECT_EQ(tx.price_formatted, "0.00001234");
  EXPECT_EQ(tx.time_formatted, "");
  EXPECT_EQ(tx.v_sol_in_bonding_curve, 30.0);
  // The cap is not derived from the price here, as it would be for a trade.
  EXPECT_EQ(tx.market_cap_sol, 0.0);

  for (const char* missing : {"initialBuy", "price", "traderPublicKey", "timestamp"}) {
    json partial = full;
    partial.erase(missing);
    auto none = read_creation_record(partial, kNow);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value()) << missing;
  }
  json fractional = full;
  fractional["timestamp"] = 1700000000.5;
  // A fractional time counts as a missing field and yields no record, where a trade would fall
  // back to now.
  EXPECT_FALSE(read_creation_record(fractional, kNow)->has_value());
}

// Any unit the stream may send gives a creation time in milliseconds, read
// with a trade's bounds, so a new token is seconds old rather than decades.
TEST(CreationRecord, ReadsItsTimeInMillisecondsWhateverTheUnitSent) {
  const struct {
    const char* name;
    std::int64_t sent;
    std::int64_t stored;
  } cases[] = {
      {"seconds", kNow / 1000 - 5, kNow - 5'000},
      {"milliseconds", kNow - 5'000, kNow - 5'000},
      {"microseconds", (kNow - 5'000) * 1000 + 999, kNow - 5'000},
      {"seconds of long ago", 1'600'000'000, kNow},
      {"the last microsecond", 999'999'999'999'999'999, 999'999'999'999'999},
      {"past microseconds", 1'000'000'000'000'000'000, kNow},
      {"zero", 0, kNow},
  };
  json message = json::parse(R"({"mint":"M","traderPublicKey":"Dev","initialBuy":1,"price":1})");
  for (const auto& c : cases) {
    message["timestamp"] = c.sent;
    auto record = read_creation_record(message, kNow);
    ASSERT_TRUE(record.ok() && record->has_value()) << c.name;
    EXPECT_EQ((*record)->timestamp, c.stored) << c.name;
    EXPECT_EQ((*record)->timestamp_ms, c.stored) << c.name;
    // This bounds the age from one side only: a time far in the future gives a negative difference
    // and passes.
    EXPECT_LT(kNow - (*record)->timestamp, 60'000) << c.name;
  }
  // The first negative number of seconds to overflow: times 1000 it is 192 below the smallest
  // signed 64-bit value.
  message["timestamp"] = -9'223'372'036'854'776;
  auto overflow = read_creation_record(message, kNow);
  ASSERT_FALSE(overflow.ok());
  EXPECT_THAT(overflow.error(), ::testing::HasSubstr("Invalid timestamp"));
}

TEST(FixedDecimals, RoundsToTheNearestAndKeepsTheSign) {
  struct Case {
    double value;
    int places;
    const char* text;
  };
  // 2.675 has no exact double and is stored slightly below, so the nearest two-place text is 2.67.
  // The 1e21 case requires plain digits without an exponent.
  const Case cases[] = {
      {1234.5, 2, "1234.50"}, {0.00001234, 9, "0.000012340"}, {-0.05, 4, "-0.0500"},
      {0.00000005, 9, "0.000000050"}, {1e21, 2, "1000000000000000000000.00"}, {2.675, 2, "2.67"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_decimals(c.value, c.places), c.text) << c.value;
}

TEST(UtcTimeOfDay, FormatsAnyMillisecondTime) {
  EXPECT_EQ(utc_time_of_day(1'700'000'000'000), "22:13:20");
  EXPECT_EQ(utc_time_of_day(0), "00:00:00");
  EXPECT_EQ(utc_time_of_day(86'399'999), "23:59:59");
  // Times before the epoch round down to the earlier second, so -1 ms belongs to the last second
  // of the previous day. Plain truncation would give 00:00:00.
  EXPECT_EQ(utc_time_of_day(-1), "23:59:59");
  EXPECT_EQ(utc_time_of_day(9'223'372'036'854'775'807), "07:12:55");
}

}  // namespace
}  // namespace quorvel::stream
