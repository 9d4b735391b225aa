/*
 * Fixes how a trade record is read from JSON and written back. `deserialize` takes an object or a
 * positional array and returns either a record or an error text, and these tests compare that text
 * word for word. `to_json` appends text in record order and `to_value` gives the same 46 keys
 * sorted. Most cases start from `ten_required`, the smallest accepted object, and expect
 * `minimal`, the record it must produce, so those two have to change together.
 */
#include "records/trade_record.hpp"

#include <cmath>

#include <gmock/gmock.h>

namespace quorvel::records {
namespace {

using nlohmann::json;

// These ten keys have no fallback. Every other key may be absent.
json ten_required() {
  return json{{"id", "sim-1"},  {"mint", "Mint111"},  {"symbol", "SYM"},     {"name", "Token"},
              {"amountSOL", 0.5}, {"buyPrice", 0.001}, {"openDate", 1700000000000},
              {"status", "open"}, {"mode", "simulation"}, {"maxChangePct", 0.0}};
}

// The object is taken by value, so calls can be nested to change several keys without touching the
// caller's copy.
json with(json object, const char* key, json value) {
  object[key] = std::move(value);
  return object;
}

json without(json object, std::initializer_list<const char*> keys) {
  for (const char* k : keys) object.erase(k);
  return object;
}

// The first 13 positions, in order.
json thirteen() {
  // The nulls at indexes 6, 8 and 11 stand for `sellPrice`, `closeDate` and `signature`, which are
  // optional but must still occupy their positions.
  return json::array({"sim-1", "Mint111", "SYM", "Token", 0.5, 0.001, nullptr, 1700000000000, nullptr, "open",
                      "simulation", nullptr, 0.0});
}

// `maxChangePct` is not set, since its default equals the 0.0 in `ten_required`.
TradeRecord minimal() {
  TradeRecord t;
  t.id = "sim-1";
  t.mint = "Mint111";
  t.symbol = "SYM";
  t.name = "Token";
  t.amountSOL = 0.5;
  t.buyPrice = 0.001;
  t.openDate = 1700000000000;
  t.status = "open";
  t.mode = "simulation";
  return t;
}

// Folds success and failure into one string, so a record that is accepted by mistake shows up as
// "ok" against the expected error.
std::string outcome(const runtime::Result<TradeRecord>& r) { return r.ok() ? "ok" : r.error(); }

std::string text_of(const TradeRecord& t) {
  std::string out;
  t.to_json(out);
  return out;
}

TEST(TradeRecord, ReadErrors) {
  struct Case {
    json input;
    const char* error;
  };
  // Missing keys are reported in record order: an empty object names `id`, although `amountSOL`
  // would sort first. Other spellings such as `amount_sol` do not stand in for the real key. A key
  // with a default may be absent but not null, as `steps` and `currentPrice` show. Integer fields
  // refuse floats even when whole, like 1.7e12, and 9223372036854775808 is one above the int64
  // maximum. Errors inside a step come through with no mention of the step.
  const Case cases[] = {
      {json::object(), "missing field `id`"},
      {without(ten_required(), {"id", "mode"}), "missing field `id`"},
      {without(ten_required(), {"maxChangePct"}), "missing field `maxChangePct`"},
      {without(ten_required(), {"openDate", "status"}), "missing field `openDate`"},
      {json("trade"), "invalid type: string \"trade\", expected struct TradeRecord"},
      {json(3), "invalid type: integer `3`, expected struct TradeRecord"},
      {json(2.5), "invalid type: floating point `2.5`, expected struct TradeRecord"},
      {json(true), "invalid type: boolean `true`, expected struct TradeRecord"},
      {json(nullptr), "invalid type: null, expected struct TradeRecord"},
      {with(without(ten_required(), {"amountSOL"}), "amount_sol", 0.5), "missing field `amountSOL`"},
      {with(without(ten_required(), {"amountSOL"}), "amountSol", 0.5), "missing field `amountSOL`"},
      {with(ten_required(), "steps", nullptr), "invalid type: null, expected a sequence"},
      {with(ten_required(), "take_profit_mode", nullptr), "invalid type: null, expected a string"},
      {with(ten_required(), "openDate", 1700000000000.5),
       "invalid type: floating point `1700000000000.5`, expected i64"},
      {with(ten_required(), "openDate", 1.7e12), "invalid type: floating point `1700000000000.0`, expected i64"},
      {with(ten_required(), "closeDate", 9223372036854775808u),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {with(ten_required(), "amountSOL", "0.5"), "invalid type: string \"0.5\", expected f64"},
      {with(ten_required(), "currentPrice", nullptr), "invalid type: null, expected f64"},
      {with(ten_required(), "auto", 1), "invalid type: integer `1`, expected a boolean"},
      {with(ten_required(), "steps", json::array({"step"})), "invalid type: string \"step\", expected struct TradeStep"},
      {with(ten_required(), "steps", json::array({json{{"id", "x"}}})), "missing field `profit_pct_target`"},
      // Of two wrong values, the one under the smallest key.
      {with(with(ten_required(), "symbol", 1), "mint", 2), "invalid type: integer `2`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(TradeRecord::deserialize(c.input)), c.error) << c.input.dump();
}

TEST(TradeRecord, TenRequiredKeysGiveDefaults) {
  auto r = TradeRecord::deserialize(ten_required());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, minimal());
  // Spelled out because `minimal` takes these values from the same member defaults, so a changed
  // default would alter both sides of the comparison above and go unnoticed.
  EXPECT_FALSE(r->auto_ || r->autoSellForbidden || r->isExpanded);
  EXPECT_EQ(r->take_profit_mode, "");
  EXPECT_TRUE(r->steps.empty());
  EXPECT_FALSE(r->sellPrice || r->closeDate || r->signature || r->strategy || r->final_pnl || r->buy_snapshot);
}

TEST(TradeRecord, AcceptedValueForms) {
  // The 9s make a mistaken reading visible: the amount would no longer be 0.5.
  auto aliases = TradeRecord::deserialize(
      with(with(with(ten_required(), "amount_sol", 9), "realizedPnl", 9), "takeProfitMode", "sell_all"));
  ASSERT_TRUE(aliases.ok());
  EXPECT_EQ(*aliases, minimal()) << "keys outside the table are skipped";

  // For optional fields null means the same as absent, unlike the fields with defaults, where null
  // is an error.
  auto nulls = TradeRecord::deserialize(
      with(with(with(ten_required(), "sellPrice", nullptr), "closeDate", nullptr), "signature", nullptr));
  ASSERT_TRUE(nulls.ok());
  EXPECT_EQ(*nulls, minimal());

  // Whole numbers are accepted for floating-point fields, though the reverse is refused.
  auto integer_amount = TradeRecord::deserialize(with(ten_required(), "amountSOL", 1));
  ASSERT_TRUE(integer_amount.ok());
  EXPECT_EQ(integer_amount->amountSOL, 1.0);

  // Steps may mix both shapes in one list: an object with only four keys, or an array of eleven
  // positions with nulls in the optional ones. In the array, index 0 is the id and index 1 the
  // profit target, so 20 is read as 20.0.
  auto steps = TradeRecord::deserialize(with(
      ten_required(), "steps",
      json::array({json{{"id", "a"}, {"profit_pct_target", 10}, {"sell_percentage", 50}, {"status", "pending"}},
                   json::array({"b", 20, 50, nullptr, nullptr, nullptr, nullptr, nullptr, "pending", nullptr, nullptr})})));
  ASSERT_TRUE(steps.ok()) << steps.error();
  ASSERT_EQ(steps->steps.size(), 2u);
  EXPECT_EQ(steps->steps[1].id, "b");
  EXPECT_EQ(steps->steps[1].profit_pct_target, 20.0);

  auto expanded = TradeRecord::deserialize(with(ten_required(), "isExpanded", true));
  ASSERT_TRUE(expanded.ok());
  EXPECT_TRUE(expanded->isExpanded);
  EXPECT_EQ(expanded->to_value()["isExpanded"], true);
  EXPECT_THAT(text_of(*expanded), ::testing::HasSubstr(R"("isExpanded":true)"));

  // A parsed text holds a repeated key once: the later one.
  auto twice = TradeRecord::deserialize(json::parse(
      R"({"id":"t","mint":"first","mint":"second","symbol":"S","name":"N","amountSOL":1,"buyPrice":1,)"
      R"("openDate":1,"status":"open","mode":"real","maxChangePct":0})"));
  ASSERT_TRUE(twice.ok()) << twice.error();
  EXPECT_EQ(twice->mint, "second");

  // A step inside a record given as a value keeps the later `status`.
  auto step_twice = TradeRecord::deserialize(with(
      ten_required(), "steps",
      json::parse(R"([{"id":"a","status":"pending","status":"executed","profit_pct_target":1,"sell_percentage":2}])")));
  ASSERT_TRUE(step_twice.ok()) << step_twice.error();
  EXPECT_EQ(step_twice->steps[0].status, "executed");

  // The snapshots are not part of the JSON form. Whatever type they have in the input, they cause
  // no error and the fields stay unset.
  auto snapshots = TradeRecord::deserialize(with(with(ten_required(), "buy_snapshot", "x"), "sell_snapshot", 5));
  ASSERT_TRUE(snapshots.ok());
  EXPECT_FALSE(snapshots->buy_snapshot || snapshots->sell_snapshot);
}

TEST(TradeRecord, ArrayForm) {
  // Thirteen positions are the minimum, because `maxChangePct` at index 12 is the last required
  // one; everything after it may be left off and takes its default.
  auto exact = TradeRecord::deserialize(thirteen());
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(*exact, minimal());

  json twelve = thirteen();
  twelve.erase(twelve.size() - 1);
  EXPECT_EQ(outcome(TradeRecord::deserialize(twelve)), "invalid length 12, expected struct TradeRecord with 46 elements");

  // All 46 positions: flags, texts and numbers of their kinds, null for
  // the optional ones.
  json full = thirteen();
  // Indexes 13 to 16: `auto`, `autoSellForbidden`, `strategy` and `image`.
  for (json v : {json(true), json(false), json("rsi"), json(nullptr)}) full.push_back(v);
  while (full.size() < 46) full.push_back(nullptr);
  // These indexes hold plain numbers, which refuse null. The gaps at 21 and 22 are the two fee
  // breakdowns, which are optional and stay null. Index 27 is a text, 31 the steps and 32 a flag.
  // Inserting a field in the middle of the record would shift all of these.
  for (std::size_t i : {17u, 18u, 19u, 20u, 23u, 24u, 25u, 26u, 28u, 29u, 30u, 33u}) full[i] = 0.0;
  full[27] = "partial_steps";
  full[31] = json::array();
  full[32] = false;
  auto all = TradeRecord::deserialize(full);
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_TRUE(all->auto_);
  EXPECT_EQ(all->strategy, "rsi");
  EXPECT_EQ(all->take_profit_mode, "partial_steps");
  // A 47th position is an error even when it is null, with a different message from that for a
  // short array.
  full.push_back(nullptr);
  EXPECT_EQ(outcome(TradeRecord::deserialize(full)), "invalid length 47, expected fewer elements in array");
}

TEST(TradeRecord, TextFormOfAnOpenTrade) {
  // The key order here is also the order of positions in the array form. Unset optionals are
  // written as null instead of being dropped, and the member `auto_` is written as `auto`, which
  // is a C++ keyword and cannot name a member.
  EXPECT_EQ(text_of(minimal()),
            R"({"id":"sim-1","mint":"Mint111","symbol":"SYM","name":"Token","amountSOL":0.5,"buyPrice":0.001,)"
            R"("sellPrice":null,"openDate":1700000000000,"closeDate":null,"status":"open","mode":"simulation",)"
            R"("signature":null,"maxChangePct":0.0,"auto":false,"autoSellForbidden":false,"strategy":null,)"
            R"("image":null,"currentPrice":0.0,"changePct":0.0,"pnl":0.0,"realized_pnl":0.0,)"
            R"("buy_fees_breakdown":null,"sell_fees_breakdown":null,"effective_buy_price":0.0,)"
            R"("effective_sell_price":0.0,"total_fees_sol":0.0,"net_pnl":0.0,"take_profit_mode":"",)"
            R"("original_token_amount":0.0,"remaining_token_amount":0.0,"total_sold_sol":0.0,"steps":[],)"
            R"("isExpanded":false,"comprehensive_score":0.0,"macd_signal":null,"close_reason":null,)"
            R"("final_change_pct":null,"final_pnl":null,"finalMaxChangePct":null,"buy_response_raw":null,)"
            R"("sell_response_raw":null,"token_image_url":null,"comprehensive_score_at_buy":null,)"
            R"("comprehensive_score_at_sell":null,"macd_signal_at_buy":null,"macd_signal_at_sell":null})");
  std::string appended = "[";
  minimal().to_json(appended);
  EXPECT_EQ(appended.substr(0, 8), R"([{"id":")") << "appends to the buffer";
}

TEST(TradeRecord, ValueFormKeysAscending) {
  TradeRecord t = minimal();
  // Both snapshots are set so that the checks below show they are withheld from the output even
  // when present.
  t.buy_snapshot = "b";
  t.sell_snapshot = "s";
  const json v = t.to_value();
  EXPECT_EQ(v.size(), 46u);
  EXPECT_FALSE(v.contains("buy_snapshot") || v.contains("sell_snapshot"));
  std::vector<std::string> keys;
  for (const auto& item : v.items()) keys.push_back(item.key());
  // Uppercase letters sort before the underscore, so `buyPrice` comes ahead of
  // `buy_fees_breakdown`.
  EXPECT_THAT(std::vector<std::string>(keys.begin(), keys.begin() + 5),
              ::testing::ElementsAre("amountSOL", "auto", "autoSellForbidden", "buyPrice", "buy_fees_breakdown"));
  EXPECT_THAT(std::vector<std::string>(keys.end() - 3, keys.end()),
              ::testing::ElementsAre("token_image_url", "total_fees_sol", "total_sold_sol"));
  EXPECT_THAT(text_of(t), ::testing::Not(::testing::HasSubstr("snapshot")));
}

TEST(TradeRecord, NonFiniteNumbersWrittenAsNull) {
  TradeRecord t = minimal();
  t.currentPrice = std::nan("");
  t.pnl = -INFINITY;
  t.final_pnl = INFINITY;
  const std::string text = text_of(t);
  EXPECT_THAT(text, ::testing::HasSubstr(R"("currentPrice":null,"changePct":0.0,"pnl":null,)"));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("final_pnl":null,)"));
  EXPECT_TRUE(t.to_value()["pnl"].is_null());
  // Such a record does not survive a round trip. `currentPrice` is a plain number and refuses the
  // null it was written as, whereas `final_pnl` is optional and would read back as unset.
  EXPECT_EQ(outcome(TradeRecord::deserialize(json::parse(text))), "invalid type: null, expected f64");
}

TEST(TradeRecord, FullRecordRoundTrips) {
  TradeRecord t = minimal();
  t.id = "trade_1700000000000";
  t.sellPrice = 0.002;
  t.closeDate = 1700000005000;
  t.status = "closed";
  t.signature = "SIM_1700000000000";
  t.maxChangePct = 120.5;
  t.auto_ = true;
  t.strategy = "bollinger";
  t.image = "ipfs://x";
  // A line break, quotes and a non-ASCII letter: the first two must be escaped in the text, the
  // last is written as it is.
  t.name = "Line\nbreak \"quoted\" café";
  t.take_profit_mode = "partial_steps";
  TradeStep s;
  s.id = "trade_1700000000000-step-0";
  s.profit_pct_target = 15.0;
  s.sell_percentage = 25.0;
  s.status = "cancelled";
  t.steps = {s};
  t.close_reason = "Take Profit Completed";
  t.final_pnl = 0.5;
  // JSON held inside a string field. It has to come back as the same string, not as a nested
  // object.
  t.buy_fees_breakdown = R"({"total":0.001})";
  t.comprehensive_score_at_sell = 42.0;
  t.macd_signal_at_buy = "BUY";
  EXPECT_THAT(text_of(t), ::testing::HasSubstr(R"("name":"Line\nbreak \"quoted\" café")"));
  // Reads back by two routes, since the value form skips text entirely: an escaping or
  // number-format error would show only in the second, a wrong key in the value only in the first.
  auto from_value = TradeRecord::deserialize(t.to_value());
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(*from_value, t);
  auto from_text = TradeRecord::deserialize(json::parse(text_of(t)));
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_EQ(*from_text, t);
}

}  // namespace
}  // namespace quorvel::records
