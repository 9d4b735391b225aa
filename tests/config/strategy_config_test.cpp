/*
 * Checks reading and writing of StrategyParameters and StrategyConfig, each of which can come from
 * a JSON object or from an array in field order. Inputs start from a minimal valid object, with()
 * changes one key, and outcome() turns the result into a string that is compared with the full
 * error text. Error wording is thus part of what these tests fix, including which of several
 * missing fields is named.
 */
#include "config/strategy_config.hpp"

#include <gmock/gmock.h>

namespace quorvel::config {
namespace {

using nlohmann::json;

// These are the keys StrategyConfig cannot do without; the two bundle fields and three ignore
// flags have fallbacks. Whole numbers such as 60 are deliberately mixed with 500.5, since
// floating-point fields take both.
json six_required() {
  return json{{"entry_score", 60},       {"take_profit_pct", 25.0},     {"stop_loss_pct", 15.0},
              {"min_liquidity_usd", 1000}, {"min_volume_24h", 500.5}, {"min_buy_sell_ratio", 1.2}};
}

// The object is passed by value, so the caller's copy is unchanged. An existing key is overwritten
// and a new one is added.
json with(json object, const char* key, json value) {
  object[key] = std::move(value);
  return object;
}

template <class T>
std::string outcome(const runtime::Result<T>& r) {
  return r.ok() ? "ok" : r.error();
}

TEST(StrategyParameters, ReadAndWrite) {
  auto plain = StrategyParameters::from_value(json{{"entry_threshold", 0.6}, {"custom_params", json::object()}});
  ASSERT_TRUE(plain.ok()) << plain.error();
  // The extra parentheses are needed: the preprocessor would otherwise split the macro's arguments
  // at the commas inside the braces.
  EXPECT_EQ(plain->to_value(), (json{{"entry_threshold", 0.6}, {"custom_params", json::object()}}));

  // A null is a valid value for custom_params and is kept as null, whereas leaving the key out is
  // an error.
  auto null_params = StrategyParameters::from_value(json{{"entry_threshold", 1}, {"custom_params", nullptr}});
  ASSERT_TRUE(null_params.ok());
  EXPECT_TRUE(null_params->custom_params.is_null());
  EXPECT_EQ(null_params->entry_threshold, 1.0);

  // Numbers inside the parameters keep their kind.
  auto kinds = StrategyParameters::from_value(json::parse(R"({"entry_threshold":2,"custom_params":{"a":10,"b":10.0}})"));
  ASSERT_TRUE(kinds.ok());
  EXPECT_TRUE(kinds->custom_params["a"].is_number_integer());
  EXPECT_TRUE(kinds->custom_params["b"].is_number_float());

  struct Case {
    json input;
    const char* error;
  };
  // With both fields missing, the error names entry_threshold, the first in declaration order.
  const Case cases[] = {
      {json{{"entry_threshold", 0.6}}, "missing field `custom_params`"},
      {json{{"custom_params", 1}}, "missing field `entry_threshold`"},
      {json::object(), "missing field `entry_threshold`"},
      {json{{"entry_threshold", "0.6"}, {"custom_params", 1}}, "invalid type: string \"0.6\", expected f64"},
      {json::array({0.6}), "invalid length 1, expected struct StrategyParameters with 2 elements"},
      {json::array({0.6, 1, 2}), "invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(StrategyParameters::from_value(c.input)), c.error) << c.input.dump();
  auto array = StrategyParameters::from_value(json::array({0.6, json{{"x", true}}}));
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(array->custom_params, (json{{"x", true}}));
}

TEST(StrategyConfig, ReadErrors) {
  struct Case {
    json input;
    const char* error;
  };
  // Three required keys are absent here and the first in field order is reported. The unknown
  // min_market_cap raises no error of its own.
  json missing_liquidity = json{{"entry_score", 60},       {"take_profit_pct", 25.0},   {"stop_loss_pct", 15.0},
                                {"min_market_cap", 8000.0}, {"ignore_stop_loss", true}, {"ignore_take_profit", true},
                                {"ignore_trailing_stop", true}};
  // An integer outside the range is an "invalid value", while a wrong kind is an "invalid type",
  // so even the whole 5.0 is refused for u32. 4294967296 is one above the u32 limit and
  // 9223372036854775808 one above that of i64. In arrays, fields two and three have fallbacks:
  // [60] fills them in and fails at index 3, so one, two and three elements all report length 3.
  // Four elements fail at index 4, and seven at index 7.
  const Case cases[] = {
      {missing_liquidity, "missing field `min_liquidity_usd`"},
      {json::object(), "missing field `entry_score`"},
      {json{{"entry_score", 1}}, "missing field `take_profit_pct`"},
      {with(six_required(), "bundle_threshold", 4294967296), "invalid value: integer `4294967296`, expected u32"},
      {with(six_required(), "bundle_threshold", -1), "invalid value: integer `-1`, expected u32"},
      {with(six_required(), "bundle_threshold", 5.0), "invalid type: floating point `5.0`, expected u32"},
      {with(six_required(), "bundle_timeframe_ms", 9223372036854775808u),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {with(six_required(), "bundle_timeframe_ms", 1e3), "invalid type: floating point `1000.0`, expected i64"},
      {with(six_required(), "ignore_stop_loss", 0), "invalid type: integer `0`, expected a boolean"},
      {json::array(), "invalid length 0, expected struct StrategyConfig with 11 elements"},
      {json::array({60}), "invalid length 3, expected struct StrategyConfig with 11 elements"},
      {json::array({60, 5}), "invalid length 3, expected struct StrategyConfig with 11 elements"},
      {json::array({60, 5, 5000}), "invalid length 3, expected struct StrategyConfig with 11 elements"},
      {json::array({60, 5, 5000, 25}), "invalid length 4, expected struct StrategyConfig with 11 elements"},
      {json::array({60, 5, 5000, 25, 15, 1000, 500}), "invalid length 7, expected struct StrategyConfig with 11 elements"},
      {json::array({60, 5, 5000, 25, 15, 1000, 500, 1.2, false, false, false, 1}),
       "invalid length 12, expected fewer elements in array"},
      {json(true), "invalid type: boolean `true`, expected struct StrategyConfig"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(StrategyConfig::from_value(c.input)), c.error) << c.input.dump();
}

TEST(StrategyConfig, AbsentFieldsAndBoundaries) {
  const StrategyConfig expected{60.0, 5, 5000, 25.0, 15.0, 1000.0, 500.5, 1.2, false, false, false};
  auto object = StrategyConfig::from_value(six_required());
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(*object, expected);

  // Eight elements are the shortest array accepted. The three flags at the end fall back to false,
  // but the bundle values in the middle have to be written because later positions depend on them.
  auto eight = StrategyConfig::from_value(json::array({60, 5, 5000, 25.0, 15.0, 1000, 500.5, 1.2}));
  ASSERT_TRUE(eight.ok()) << eight.error();
  EXPECT_EQ(*eight, expected);

  // The largest u32 value still passes; one more is among the errors above.
  auto largest = StrategyConfig::from_value(with(six_required(), "bundle_threshold", 4294967295u));
  ASSERT_TRUE(largest.ok());
  EXPECT_EQ(largest->bundle_threshold, 4294967295u);

  // bundle_timeframe_ms is signed and its sign is not checked, so -1 is kept as it is.
  auto negative = StrategyConfig::from_value(with(six_required(), "bundle_timeframe_ms", -1));
  ASSERT_TRUE(negative.ok());
  EXPECT_EQ(negative->bundle_timeframe_ms, -1);
}

TEST(StrategyConfig, Writers) {
  const StrategyConfig c{60.0, 7, -1, 25.0, 15.0, 1000.0, 500.5, 1.2, true, false, true};
  // to_json() writes fields in declaration order and keeps the ".0" of whole floating-point
  // values, so 60.0 does not turn into an integer in the text.
  EXPECT_EQ(c.to_json(),
            R"({"entry_score":60.0,"bundle_threshold":7,"bundle_timeframe_ms":-1,"take_profit_pct":25.0,)"
            R"("stop_loss_pct":15.0,"min_liquidity_usd":1000.0,"min_volume_24h":500.5,"min_buy_sell_ratio":1.2,)"
            R"("ignore_stop_loss":true,"ignore_take_profit":false,"ignore_trailing_stop":true})");
  const json v = c.to_value();
  EXPECT_EQ(v.size(), 11u);
  // to_value() gives a JSON object sorted by key, so bundle_threshold comes first here although
  // entry_score leads in the text form.
  EXPECT_EQ(v.begin().key(), "bundle_threshold");
  auto back = StrategyConfig::from_value(v);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, c);
}

}  // namespace
}  // namespace quorvel::config
