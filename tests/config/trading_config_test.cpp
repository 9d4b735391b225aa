/*
 * Checks how GlobalTradingConfig and its parts TakeProfitConfig and TakeProfitStep, and also
 * TradingFees, are read from JSON and written back. Most cases take the smallest object that reads
 * successfully, change or remove one key and compare the outcome with a full error text or a
 * complete record. Two sets of fallback values run through the tests: those a reader uses for
 * absent keys and those of a default-constructed record, which differ in two fields. The written
 * texts are compared byte for byte, including key order and number format.
 */
#include "config/trading_config.hpp"

#include <cmath>

#include <gmock/gmock.h>

#include "utils/json/convert.hpp"

namespace quorvel::config {
namespace {

using nlohmann::json;

// The five keys without an absent value.
json required_keys() {
  return json::parse(R"({"buy_amount_sol":0.25,"max_trades_per_token":2,"max_concurrent_trades":4,
      "stop_loss_pct":12.5,"take_profit":{"mode":"sell_all","sell_all_at_pct":40.0,"steps":[]}})");
}

// Works on its own copy of the object, so calls can be nested to change several keys.
json with_key(json object, const char* key, json value) {
  object[key] = std::move(value);
  return object;
}

// Erasing a key that is not there does nothing, so a misspelt key would go unnoticed and return
// the object unchanged.
json without(json object, const char* key) {
  object.erase(key);
  return object;
}

// The record a reader gives for required_keys(): every other field from the
// values for absent keys.
GlobalTradingConfig read_from_required_keys() {
  // Starts from the default record and sets the five required fields. The last two assignments
  // matter most: the reader uses 500.0 and 20.0 for the absent age and slippage, where the default
  // record has 1460.0 and 1.0.
  GlobalTradingConfig c;
  c.buy_amount_sol = 0.25;
  c.max_trades_per_token = 2;
  c.max_concurrent_trades = 4;
  c.stop_loss_pct = 12.5;
  c.take_profit = TakeProfitConfig{"sell_all", 40.0, {}};
  c.max_age_minutes = 500.0;
  c.slippage_percentage = 20.0;
  return c;
}

std::string outcome(const runtime::Result<GlobalTradingConfig>& r) { return r.ok() ? "ok" : r.error(); }

TEST(GlobalTradingConfig, ReadErrors) {
  struct Case {
    json input;
    const char* error;
  };
  // An absent key is an error only for the five required fields, and with several missing the
  // first in field order is named. A null is not the same as an absent key: trading_mode may be
  // left out but not be null. Count fields take integers only, so 3.0 fails by type and -1 by
  // value. timeframe_mode is either a name or a map with one key whose value is null, and names
  // are case-sensitive. An array of four elements stops at take_profit, the fifth field, which has
  // no fallback.
  const Case cases[] = {
      {json{{"trading_mode", "real"}}, "missing field `buy_amount_sol`"},
      {without(required_keys(), "take_profit"), "missing field `take_profit`"},
      {json::object(), "missing field `buy_amount_sol`"},
      {with_key(required_keys(), "max_concurrent_trades", 3.0), "invalid type: floating point `3.0`, expected u64"},
      {with_key(required_keys(), "max_concurrent_trades", -1), "invalid value: integer `-1`, expected u64"},
      {with_key(required_keys(), "max_trades_per_token", "1"), "invalid type: string \"1\", expected u64"},
      {with_key(required_keys(), "trading_enabled", 1), "invalid type: integer `1`, expected a boolean"},
      {with_key(required_keys(), "trading_enabled", "true"), "invalid type: string \"true\", expected a boolean"},
      {with_key(required_keys(), "trading_mode", nullptr), "invalid type: null, expected a string"},
      {with_key(required_keys(), "max_age_minutes", nullptr), "invalid type: null, expected f64"},
      {with_key(required_keys(), "timeframe_seconds", 1.5), "invalid type: floating point `1.5`, expected u64"},
      {with_key(required_keys(), "timeframe_mode", "Live"), "unknown variant `Live`, expected `live` or `timeframe`"},
      {with_key(required_keys(), "timeframe_mode", json::object()), "invalid value: map, expected map with a single key"},
      {with_key(required_keys(), "timeframe_mode", json{{"live", nullptr}, {"timeframe", nullptr}}),
       "invalid value: map, expected map with a single key"},
      {with_key(required_keys(), "timeframe_mode", json{{"live", 1}}), "invalid type: integer `1`, expected unit"},
      {with_key(required_keys(), "timeframe_mode", 1), "invalid type: integer `1`, expected string or map"},
      {with_key(required_keys(), "timeframe_mode", nullptr), "invalid type: null, expected string or map"},
      {with_key(required_keys(), "take_profit", "sell_all"),
       "invalid type: string \"sell_all\", expected struct TakeProfitConfig"},
      {with_key(required_keys(), "take_profit", json{{"mode", "sell_all"}, {"sell_all_at_pct", 50}}),
       "missing field `steps`"},
      {with_key(required_keys(), "take_profit", json{{"mode", "sell_all"}, {"sell_all_at_pct", 50}, {"steps", nullptr}}),
       "invalid type: null, expected a sequence"},
      {with_key(required_keys(), "take_profit", json::parse(R"({"mode":"sell_all","sell_all_at_pct":50,"steps":[{"profit_pct":1}]})")),
       "missing field `sell_percentage`"},
      {with_key(required_keys(), "take_profit", json::parse(R"({"mode":"sell_all","sell_all_at_pct":50,"steps":["x"]})")),
       "invalid type: string \"x\", expected struct TakeProfitStep"},
      {with_key(required_keys(), "take_profit", json::array({"sell_all", 50})),
       "invalid length 2, expected struct TakeProfitConfig with 3 elements"},
      {json::parse("[0.1,1,3,20.0]"), "invalid length 4, expected struct GlobalTradingConfig with 24 elements"},
      {json::array(), "invalid length 0, expected struct GlobalTradingConfig with 24 elements"},
      {json("config"), "invalid type: string \"config\", expected struct GlobalTradingConfig"},
      {json(nullptr), "invalid type: null, expected struct GlobalTradingConfig"},
      // Of several wrong values, the one under the smallest key.
      {with_key(with_key(required_keys(), "trading_mode", 1), "buy_once_only", 1), "invalid type: integer `1`, expected a boolean"},
  };
  // The input is printed on failure because the cases have no names.
  for (const auto& c : cases) EXPECT_EQ(outcome(GlobalTradingConfig::from_value(c.input)), c.error) << c.input.dump();
}

TEST(GlobalTradingConfig, ArrayOfTwentyFiveElementsIsTooLong) {
  // The five required fields come first, and take_profit is itself written as an array of mode,
  // percentage and steps.
  json array = json::array({0.25, 2, 4, 12.5, json::array({"sell_all", 40.0, json::array()})});
  // Fields 6 to 24 in declaration order, then one more.
  for (json v : {json("simulation"), json("local"), json(true), json(500.0), json(5.0), json(true), json(20.0),
                 json(5.0), json(20.0), json(25.0), json(true), json(0.00005), json(0.000005), json(20.0),
                 json(10.0), json("timeframe"), json(5), json(false), json(true)}) {
    array.push_back(v);
  }
  // The five elements above plus the nineteen appended make 24. Checking this first ensures that
  // the failure below comes from one element too many and not from a miscounted list.
  ASSERT_EQ(array.size(), 24u);
  auto exact = GlobalTradingConfig::from_value(array);
  ASSERT_TRUE(exact.ok()) << exact.error();
  // The appended values equal the reader's fallbacks, so the full array gives the same record as
  // the five-key object. A wrong order would show up as a type error or a different record.
  EXPECT_EQ(*exact, read_from_required_keys());
  // The extra element is refused, not ignored, in contrast to an unknown key in an object.
  array.push_back(1);
  EXPECT_EQ(outcome(GlobalTradingConfig::from_value(array)), "invalid length 25, expected fewer elements in array");
}

// A configuration without max_age_minutes reads as 500.0 although a new GlobalTradingConfig holds
// 1460.0; slippage is 20.0 against 1.0. Changing one set of values does not stand in for changing
// the other, and both are fixed here.
TEST(GlobalTradingConfig, AbsentKeysTakeTheirReadingValuesNotTheDefaultRecord) {
  auto object = GlobalTradingConfig::from_value(required_keys());
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(*object, read_from_required_keys());
  EXPECT_EQ(object->trading_mode, "simulation");
  EXPECT_EQ(object->execution_mode, "local");
  EXPECT_EQ(object->max_age_minutes, 500.0);
  EXPECT_EQ(object->max_total_sol_at_risk, 5.0);
  EXPECT_EQ(object->slippage_percentage, 20.0);
  EXPECT_EQ(object->timeframe_mode, TimeframeMode::Timeframe);
  EXPECT_EQ(object->timeframe_seconds, 5u);
  EXPECT_FALSE(object->buy_once_only);
  EXPECT_TRUE(object->trading_enabled && object->trailing_stop_enabled && object->score_exit_enabled &&
              object->manual_trades_auto_sell_enabled);

  const GlobalTradingConfig defaults;
  EXPECT_EQ(defaults.max_age_minutes, 1460.0);
  EXPECT_EQ(defaults.slippage_percentage, 1.0);

  // Five elements are enough, since the remaining nineteen fields have fallbacks. Here take_profit
  // is an object inside the array, so the two forms can be mixed.
  auto array = GlobalTradingConfig::from_value(
      json::array({0.25, 2, 4, 12.5, json{{"mode", "sell_all"}, {"sell_all_at_pct", 40.0}, {"steps", json::array()}}}));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, read_from_required_keys());
}

TEST(GlobalTradingConfig, AcceptedValueForms) {
  // Conversion works in one direction only: the integer 1 becomes 1.0 for an amount, while 3.0 is
  // refused for a count.
  auto integer_amount = GlobalTradingConfig::from_value(with_key(required_keys(), "buy_amount_sol", 1));
  ASSERT_TRUE(integer_amount.ok());
  EXPECT_EQ(integer_amount->buy_amount_sol, 1.0);

  auto whole = GlobalTradingConfig::from_value(with_key(required_keys(), "max_concurrent_trades", 3));
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->max_concurrent_trades, 3u);

  // The map form names the variant by its key, and the value has to be null; {"live": 1} is among
  // the errors above.
  auto live = GlobalTradingConfig::from_value(with_key(required_keys(), "timeframe_mode", json{{"live", nullptr}}));
  ASSERT_TRUE(live.ok()) << live.error();
  EXPECT_EQ(live->timeframe_mode, TimeframeMode::Live);

  auto live_name = GlobalTradingConfig::from_value(with_key(required_keys(), "timeframe_mode", "live"));
  ASSERT_TRUE(live_name.ok());
  EXPECT_EQ(live_name->timeframe_mode, TimeframeMode::Live);

  // Unknown keys are skipped whatever they hold, and the rest of the record is unaffected.
  auto unknown_key = GlobalTradingConfig::from_value(with_key(required_keys(), "min_entry_score_threshold", "anything"));
  ASSERT_TRUE(unknown_key.ok());
  EXPECT_EQ(*unknown_key, read_from_required_keys());

  // Unlike timeframe_mode, execution_mode is plain text: the reader keeps a word it does not know,
  // so a successful read says nothing about whether the mode exists.
  auto any_mode = GlobalTradingConfig::from_value(with_key(required_keys(), "execution_mode", "remote"));
  ASSERT_TRUE(any_mode.ok());
  EXPECT_EQ(any_mode->execution_mode, "remote");

  auto array_take_profit =
      GlobalTradingConfig::from_value(with_key(required_keys(), "take_profit", json::array({"sell_all", 50, json::array()})));
  ASSERT_TRUE(array_take_profit.ok()) << array_take_profit.error();
  EXPECT_EQ(array_take_profit->take_profit, (TakeProfitConfig{"sell_all", 50.0, {}}));
}

// The text is made from to_value(), so its keys are sorted and not in field order. Number format
// is fixed too: 0.00005 is written out in full, but 0.000005 becomes 5e-6, and whole values keep
// their ".0".
TEST(GlobalTradingConfig, DefaultValueToTheByte) {
  EXPECT_EQ(utils::json::to_text(GlobalTradingConfig{}.to_value()),
            R"({"buy_amount_sol":0.1,"buy_once_only":false,"execution_mode":"local",)"
            R"("manual_trades_auto_sell_enabled":true,"max_age_minutes":1460.0,"max_concurrent_trades":3,)"
            R"("max_spread_percentage":10.0,"max_total_sol_at_risk":5.0,"max_trades_per_token":1,)"
            R"("min_profit_for_trailing":20.0,"min_trailing_protection":5.0,"network_fee_sol":5e-6,)"
            R"("priority_fee_sol":0.00005,"score_exit_enabled":true,"score_exit_threshold":25.0,)"
            R"("slippage_percentage":1.0,"stop_loss_pct":20.0,"take_profit":{"mode":"partial_steps",)"
            R"("sell_all_at_pct":50.0,"steps":[{"profit_pct":15.0,"sell_percentage":25.0},)"
            R"({"profit_pct":35.0,"sell_percentage":25.0},{"profit_pct":75.0,"sell_percentage":25.0},)"
            R"({"profit_pct":150.0,"sell_percentage":25.0}]},"timeframe_mode":"timeframe","timeframe_seconds":5,)"
            R"("trading_enabled":true,"trading_mode":"simulation","trailing_retrace_pct":20.0,"trailing_stop_enabled":true})");
}

TEST(GlobalTradingConfig, ValueRoundTrip) {
  GlobalTradingConfig c;
  // Appended to the four default steps, so this record has five. A sell_percentage of 0.0 passes
  // through unchanged.
  c.take_profit.steps.push_back({1.5, 0.0});
  c.timeframe_mode = TimeframeMode::Live;
  // The largest u64 value; it would not survive a detour through a double or a signed integer, and
  // the later is_number_unsigned() check guards the same point.
  c.max_trades_per_token = 18446744073709551615u;
  c.trading_mode = "real";
  auto back = GlobalTradingConfig::from_value(c.to_value());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, c);
  const json v = c.to_value();
  EXPECT_TRUE(v["max_trades_per_token"].is_number_unsigned());
  // Amounts have to stay floating-point in the JSON value, as a changed number kind would alter
  // the written text.
  EXPECT_TRUE(v["buy_amount_sol"].is_number_float());
  EXPECT_EQ(v["timeframe_mode"], "live");
  EXPECT_EQ(v.size(), 24u);
}

// A record with NaN or infinity can be written but not read back: to_value() turns both into null,
// and null is not accepted for f64. Such a configuration is lost on the next read, so the values
// have to be finite before it is stored.
TEST(GlobalTradingConfig, NonFiniteWrittenAsNullAndThenRefused) {
  GlobalTradingConfig c;
  c.stop_loss_pct = std::nan("");
  c.take_profit.sell_all_at_pct = INFINITY;
  const json v = c.to_value();
  EXPECT_TRUE(v["stop_loss_pct"].is_null());
  EXPECT_TRUE(v["take_profit"]["sell_all_at_pct"].is_null());
  EXPECT_EQ(outcome(GlobalTradingConfig::from_value(v)), "invalid type: null, expected f64");
}

TEST(TakeProfitConfig, DefaultTextToTheByte) {
  // The four default steps trigger at 15, 35, 75 and 150, and their sell percentages of 25 add up
  // to 100.
  EXPECT_EQ(TakeProfitConfig{}.to_json(),
            R"({"mode":"partial_steps","sell_all_at_pct":50.0,"steps":[{"profit_pct":15.0,"sell_percentage":25.0},)"
            R"({"profit_pct":35.0,"sell_percentage":25.0},{"profit_pct":75.0,"sell_percentage":25.0},)"
            R"({"profit_pct":150.0,"sell_percentage":25.0}]})");
}

TEST(TakeProfitConfig, ThreeDefaultsKeptApart) {
  // Absent from a configuration: an error, there is no value for it.
  EXPECT_EQ(outcome(GlobalTradingConfig::from_value(without(required_keys(), "take_profit"))),
            "missing field `take_profit`");
  // The default record: partial steps.
  EXPECT_EQ(TakeProfitConfig{}.mode, "partial_steps");
  EXPECT_EQ(TakeProfitConfig{}.steps.size(), 4u);
  // The stored column's own default text: sell all, one empty step; it reads
  // and writes back byte for byte.
  const char* column_default = R"({"mode":"sell_all","sell_all_at_pct":50.0,"steps":[{"profit_pct":0.0,"sell_percentage":0.0}]})";
  // The reader does not check ranges: a step with both values at zero is kept as a step, so this
  // is not the same as an empty list.
  auto stored = TakeProfitConfig::from_json(column_default);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, (TakeProfitConfig{"sell_all", 50.0, {{0.0, 0.0}}}));
  EXPECT_EQ(stored->to_json(), column_default);
}

TEST(TakeProfitConfig, ReadFromText) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  // Reading from text adds a position to the errors and finds duplicate keys, which a parsed JSON
  // object could no longer show. The column is that of the last character read: in the first
  // duplicate case the closing quote of the second "mode" is character 25. A missing field is
  // reported at the closing brace, here column 40, and empty text at column 0. An array that is
  // too long gives "trailing characters" here, where from_value() reports an invalid length.
  const Case cases[] = {
      {R"({"mode":"sell_all","sell_all_at_pct":50,"steps":[]})", "ok"},
      {R"( ["partial_steps", 10.5, [[1, 2], {"sell_percentage": 3, "profit_pct": 4}]] )", "ok"},
      {R"({"mode":"sell_all","mode":"partial_steps","sell_all_at_pct":50,"steps":[]})",
       "duplicate field `mode` at line 1 column 25"},
      {R"({"mode":"sell_all","sell_all_at_pct":50,"steps":[{"profit_pct":1,"profit_pct":2,"sell_percentage":3}]})",
       "duplicate field `profit_pct` at line 1 column 77"},
      {R"({"mode":"sell_all","sell_all_at_pct":50,"steps":[]} x)", "trailing characters at line 1 column 53"},
      {R"(["sell_all",50,[],1])", "trailing characters at line 1 column 19"},
      {R"({"mode":"sell_all","sell_all_at_pct":50})", "missing field `steps` at line 1 column 40"},
      {R"({"mode":"sell_all","sell_all_at_pct":"50","steps":[]})",
       "invalid type: string \"50\", expected f64 at line 1 column 41"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto r = TakeProfitConfig::from_json(c.text);
    EXPECT_EQ(r.ok() ? "ok" : r.error(), c.outcome) << c.text;
  }
  auto mixed = TakeProfitConfig::from_json(R"(["partial_steps", 10.5, [[1, 2], {"sell_percentage": 3, "profit_pct": 4}]])");
  ASSERT_TRUE(mixed.ok());
  // The second step has its keys in reverse order and is matched by name, so it reads as {4.0,
  // 3.0}; the first is an array and is matched by position.
  EXPECT_EQ(*mixed, (TakeProfitConfig{"partial_steps", 10.5, {{1.0, 2.0}, {4.0, 3.0}}}));
}

TEST(TakeProfitStep, FormsOfOneStep) {
  // The unknown key "note" is skipped, and the integers are converted to floating point.
  auto extra = TakeProfitStep::from_value(json{{"profit_pct", 10}, {"sell_percentage", 50}, {"note", "x"}});
  ASSERT_TRUE(extra.ok());
  EXPECT_EQ(*extra, (TakeProfitStep{10.0, 50.0}));
  auto text = TakeProfitStep::from_json(R"([10, 50])");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, (TakeProfitStep{10.0, 50.0}));
  EXPECT_EQ((TakeProfitStep{10.0, 50.5}).to_json(), R"({"profit_pct":10.0,"sell_percentage":50.5})");
  EXPECT_EQ((TakeProfitStep{10.0, 50.5}).to_value(), (json{{"profit_pct", 10.0}, {"sell_percentage", 50.5}}));
  // Neither field of a step has a fallback, so an array must hold exactly two elements.
  auto short_array = TakeProfitStep::from_value(json::array({10}));
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(short_array.error(), "invalid length 1, expected struct TakeProfitStep with 2 elements");
  auto long_array = TakeProfitStep::from_value(json::array({10, 20, 30}));
  ASSERT_FALSE(long_array.ok());
  EXPECT_EQ(long_array.error(), "invalid length 3, expected fewer elements in array");
}

// No fee has a fallback here, although GlobalTradingConfig fills in its fields of the same names
// when they are absent.
TEST(TradingFees, FormsAndErrors) {
  auto missing = TradingFees::from_value(json{{"priority_fee_sol", 0.0001}, {"network_fee_sol", 0.00001}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `slippage_percentage`");

  auto array = TradingFees::from_value(json::array({0.0001, 0.00001, 2}));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, (TradingFees{0.0001, 0.00001, 2.0}));

  // to_json() puts priority_fee_sol first, in field order, while the sorted form of
  // GlobalTradingConfig has the network fee before it.
  EXPECT_EQ((TradingFees{0.00005, 0.000005, 1.0}).to_json(),
            R"({"priority_fee_sol":0.00005,"network_fee_sol":5e-6,"slippage_percentage":1.0})");
}

TEST(TimeframeMode, Names) {
  // These are the same lower-case names the reader accepts, which the round trip of a
  // configuration relies on.
  EXPECT_EQ(to_string(TimeframeMode::Live), "live");
  EXPECT_EQ(to_string(TimeframeMode::Timeframe), "timeframe");
}

}  // namespace
}  // namespace quorvel::config
