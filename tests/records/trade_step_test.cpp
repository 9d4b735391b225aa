/*
 * Checks how a TradeStep is written to and read from JSON, both as compact text and as an nlohmann
 * json value. One pending step and its exact text are the expected output of the writers and,
 * whole or edited, the input of the readers. Readers return a Result, so failing inputs are
 * compared by their full error message. Errors from list text end with a line and column, while
 * those from a json value carry no position.
 */
#include "records/trade_step.hpp"

#include <gmock/gmock.h>

namespace quorvel::records {
namespace {

using nlohmann::json;

TradeStep pending_step() {
  TradeStep s;
  s.id = "trade_1-step-0";
  s.profit_pct_target = 50.0;
  s.sell_percentage = 100.0;
  s.status = "pending";
  return s;
}

// Folds a Result into one string so that a table can hold successes and failures in the same
// column. A success gives "ok" whatever was read, so the values themselves need checks of their
// own.
template <class T>
std::string outcome(const runtime::Result<T>& r) {
  return r.ok() ? "ok" : r.error();
}

// Key order and number format matter here, since the writers are compared with this text byte for
// byte. Its length matters too: it has 229 characters, which puts the end of "[" plus this text at
// column 230 in the stored list cases.
const char* const kPendingText =
    R"({"id":"trade_1-step-0","profit_pct_target":50.0,"sell_percentage":100.0,"sell_price":null,)"
    R"("sell_amount_sol":null,"sell_token_amount":null,"executed_at":null,"signature":null,"status":"pending",)"
    R"("step_pnl":null,"step_pnl_pct":null})";

TEST(TradeStep, FreshStepWritten) {
  std::string text;
  pending_step().to_json(text);
  EXPECT_EQ(text, kPendingText);

  std::vector<std::string> keys;
  // The value needs a name because items() only refers to it, and a temporary could be gone before
  // the loop body runs. Its keys come out sorted, unlike the text, because nlohmann's default
  // object is an ordered map.
  const json value = pending_step().to_value();
  for (const auto& item : value.items()) keys.push_back(item.key());
  EXPECT_THAT(keys, ::testing::ElementsAre("executed_at", "id", "profit_pct_target", "sell_amount_sol",
                                           "sell_percentage", "sell_price", "sell_token_amount", "signature",
                                           "status", "step_pnl", "step_pnl_pct"));
}

TEST(TradeStep, ExecutedStepRoundTrips) {
  TradeStep s = pending_step();
  s.status = "executed";
  s.sell_price = 0.002;
  s.sell_amount_sol = 0.5;
  s.sell_token_amount = 250.0;
  s.executed_at = 1700000000123;
  s.signature = "5abc";
  s.step_pnl = -0.01;
  s.step_pnl_pct = -2.0;
  std::string text;
  s.to_json(text);
  // The three neighbouring fields are matched as one piece, which fixes their order and shows the
  // time written as a plain integer.
  EXPECT_THAT(text, ::testing::HasSubstr(R"("executed_at":1700000000123,"signature":"5abc","status":"executed")"));
  auto from_text = TradeStep::deserialize_text(text);
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_EQ(*from_text, s);
  auto from_value = TradeStep::deserialize(s.to_value());
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(*from_value, s);
}

TEST(TradeStep, ReadOneStep) {
  const json base = json::parse(kPendingText);
  struct Case {
    json input;
    const char* outcome;
  };
  // Both helpers edit a copy of the base, so no case sees the change of another.
  auto without = [&](std::initializer_list<const char*> keys) {
    json v = base;
    for (const char* k : keys) v.erase(k);
    return v;
  };
  auto with = [&](const char* key, json value) {
    json v = base;
    // Replaces the value of a known key or adds an unknown one, as the "stepPnl" case does.
    v[key] = std::move(value);
    return v;
  };
  // When two required fields are missing, the error names the one that comes first in the written
  // text: without "id" and "status" it is `id`. Optional fields may be absent or null, but a null
  // status is refused. Status text is not limited to the lower-case words, and unknown keys are
  // ignored. A step may also be an array of exactly 11 values in written order, so 10 and 12 both
  // fail, with different messages.
  const Case cases[] = {
      {without({"sell_token_amount", "sell_price", "signature"}), "ok"},
      {without({"status"}), "missing field `status`"},
      {without({"id", "status"}), "missing field `id`"},
      {without({"profit_pct_target", "sell_percentage"}), "missing field `profit_pct_target`"},
      {with("status", "Executed"), "ok"},
      {with("executed_at", 1.5), "invalid type: floating point `1.5`, expected i64"},
      {with("executed_at", nullptr), "ok"},
      {with("executed_at", "1"), "invalid type: string \"1\", expected i64"},
      {with("sell_price", "0.1"), "invalid type: string \"0.1\", expected f64"},
      {with("status", nullptr), "invalid type: null, expected a string"},
      {with("stepPnl", "anything"), "ok"},
      {json("step"), "invalid type: string \"step\", expected struct TradeStep"},
      {json::array({"s", 1, 2, nullptr, nullptr, nullptr, nullptr, nullptr, "pending", nullptr}),
       "invalid length 10, expected struct TradeStep with 11 elements"},
      {json::array({"s", 1, 2, nullptr, nullptr, nullptr, nullptr, nullptr, "pending", nullptr, nullptr}), "ok"},
      {json::array({"s", 1, 2, nullptr, nullptr, nullptr, nullptr, nullptr, "pending", nullptr, nullptr, 1}),
       "invalid length 12, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(TradeStep::deserialize(c.input)), c.outcome) << c.input.dump();

  auto no_amount = TradeStep::deserialize(without({"sell_token_amount"}));
  ASSERT_TRUE(no_amount.ok());
  // An absent amount must read as empty, not as zero.
  EXPECT_FALSE(no_amount->sell_token_amount);
}

TEST(TradeStep, ReadStoredList) {
  const std::string step = kPendingText;
  // Positions follow the key order of the written text, so index 6 is executed_at and index 8 is
  // status.
  const std::string array_step = R"(["a",1,2.5,null,null,null,1700000000000,null,"executed",null,null])";
  struct Case {
    std::string text;
    const char* outcome;
  };
  // The column is where reading stopped, counted from 1. In `["x"]` it is 4, the closing quote of
  // the string. The duplicate status is reported at 38, the end of the second key, before its
  // value is read. A twelfth array element fails at 58, on the 7 itself, whereas a short array
  // fails at 47, on its closing bracket. For "{}" the column is 0, as nothing has been consumed.
  const Case cases[] = {
      {"[]", "ok"},
      {" \t\r\n[] \n", "ok"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"[],", "trailing characters at line 1 column 3"},
      {"[" + step + "," + step + "]", "ok"},
      {"[" + array_step + "]", "ok"},
      {R"(["x"])", "invalid type: string \"x\", expected struct TradeStep at line 1 column 4"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[" + step, "EOF while parsing a list at line 1 column 230"},
      {R"([{"id":"a","status":"pending","status":"executed","profit_pct_target":1,"sell_percentage":2}])",
       "duplicate field `status` at line 1 column 38"},
      {R"([["a",1,2.5,null,null,null,null,null,"pending",null,null,7]])", "trailing characters at line 1 column 58"},
      {R"([["a",1,2.5,null,null,null,null,null,"pending"]])",
       "invalid length 9, expected struct TradeStep with 11 elements at line 1 column 47"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(TradeStep::deserialize_list(c.text)), c.outcome) << c.text;

  auto two = TradeStep::deserialize_list("[" + step + "," + step + "]");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->size(), 2u) << "identifiers need not be unique";
  EXPECT_EQ((*two)[0], pending_step());
  auto array = TradeStep::deserialize_list("[" + array_step + "]");
  ASSERT_TRUE(array.ok());
  EXPECT_EQ((*array)[0].executed_at, 1700000000000);
  EXPECT_EQ((*array)[0].status, "executed");
}

TEST(TradeStep, ListWriters) {
  std::string empty;
  steps_to_json({}, empty);
  EXPECT_EQ(empty, "[]");
  std::string two;
  steps_to_json({pending_step(), pending_step()}, two);
  EXPECT_EQ(two, "[" + std::string(kPendingText) + "," + kPendingText + "]");
  EXPECT_EQ(steps_to_value({pending_step()}), json::array({pending_step().to_value()}));
  auto back = TradeStep::deserialize_list(two);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->size(), 2u);
}

}  // namespace
}  // namespace quorvel::records
