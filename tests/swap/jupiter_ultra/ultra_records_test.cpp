/*
 * Checks how JSON answers are read into the order and execute records and how those records are
 * written back. A test builds or names a text, hands it to deserialize, then looks at the fields,
 * at the dumped to_value() or at the error. Many order texts start from one complete answer
 * changed in a single key, so a case shows just its difference. Refusals sit in tables of a text
 * and the start of its error, and the message must also end in a position. Answers kept for the
 * Swap V2 paths go through the same two records.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "swap/jupiter_ultra/execute_response.hpp"
#include "swap/jupiter_ultra/order_response.hpp"
#include "support/peer_answers.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Holds 14 of the record's 16 keys, leaving out errorCode and errorMessage, plus two the record
// does not keep: priceImpactPct and the nested routePlan. The ordered type keeps this key order in
// the dumped text.
nlohmann::ordered_json order_answer() {
  return {{"mode", "ultra"},         {"inputMint", "So1"},           {"outputMint", "Mint1"},
          {"inAmount", "100000000"}, {"outAmount", "2500"},          {"otherAmountThreshold", "2400"},
          {"swapMode", "ExactIn"},   {"slippageBps", 50},            {"priceImpact", -0.25},
          {"feeBps", 10},            {"feeMint", "So1"},             {"transaction", "AQID"},
          {"gasless", false},        {"requestId", "req-1"},         {"priceImpactPct", "-0.25"},
          {"routePlan", {{{"swapInfo", {{"deep", {{"deeper", {1, 2, {3}}}}}}}}}}};
}

// Changes one key of the full answer. A discarded value removes the key while nullptr writes an
// explicit null, so a caller can test the two apart. A key not there yet, such as errorCode, is
// appended at the end.
std::string order_with(const char* key, const nlohmann::ordered_json& value) {
  nlohmann::ordered_json a = order_answer();
  if (value.is_discarded()) {
    a.erase(key);
  } else {
    a[key] = value;
  }
  return a.dump();
}

// A failed read is recorded as a test failure and gives back an empty record, so the caller's
// comparisons still run without dereferencing a failed Result.
JupiterOrderResponse read_order(const std::string& text) {
  runtime::Result<JupiterOrderResponse> order = JupiterOrderResponse::deserialize(text);
  EXPECT_TRUE(order.ok()) << text << ": " << order.error();
  return order.ok() ? *order : JupiterOrderResponse{};
}

// Tells order_with to remove the key. Null could not serve as this mark, because the tests also
// send null as a value.
const nlohmann::ordered_json kGone = nlohmann::ordered_json::value_t::discarded;

TEST(UltraOrderResponse, ReadsTheAnswerAndSkipsWhatItDoesNotHold) {
  const JupiterOrderResponse order = read_order(order_answer().dump());
  EXPECT_EQ(order.outAmount, "2500");
  EXPECT_EQ(order.priceImpact, -0.25);
  EXPECT_EQ(order.feeBps, 10u);
  EXPECT_EQ(order.transaction, "AQID");
  EXPECT_EQ(order.requestId, "req-1");
  EXPECT_FALSE(order.errorCode || order.errorMessage);
}

// A missing key and a null both read as nullopt, but "" stays a present, empty text. An integer is
// accepted where a floating-point number is held, so 2 reads as 2.0.
TEST(UltraOrderResponse, OptionalFieldsMissingNullOrEmpty) {
  EXPECT_EQ(read_order(order_with("transaction", kGone)).transaction, std::nullopt);
  EXPECT_EQ(read_order(order_with("transaction", nullptr)).transaction, std::nullopt);
  EXPECT_EQ(read_order(order_with("transaction", "")).transaction, "");
  EXPECT_EQ(read_order(order_with("priceImpact", kGone)).priceImpact, std::nullopt);
  EXPECT_EQ(read_order(order_with("priceImpact", 2)).priceImpact, 2.0);
  const JupiterOrderResponse refused = read_order(order_with("errorCode", 3));
  EXPECT_EQ(refused.errorCode, 3u);
}

// The two erased keys must come back as null instead of vanishing, and priceImpactPct and
// routePlan must not come back at all. The whole text is compared, so a change in key order or
// number format fails here too.
TEST(UltraOrderResponse, StoredFormHoldsAllSixteenKeysInKeyOrder) {
  nlohmann::ordered_json a = order_answer();
  a.erase("feeMint");
  a.erase("transaction");
  a["errorCode"] = 1;
  a["errorMessage"] = "Insufficient funds";
  EXPECT_EQ(read_order(a.dump()).to_value().dump(),
            R"({"errorCode":1,"errorMessage":"Insufficient funds","feeBps":10,"feeMint":null,"gasless":false,)"
            R"("inAmount":"100000000","inputMint":"So1","mode":"ultra","otherAmountThreshold":"2400",)"
            R"("outAmount":"2500","outputMint":"Mint1","priceImpact":-0.25,"requestId":"req-1",)"
            R"("slippageBps":50,"swapMode":"ExactIn","transaction":null})");
}

// The array form carries no keys, so position alone decides the field: the 12th value is the
// transaction and the 13th is gasless. Moving a field in the record's order would break this.
TEST(UltraOrderResponse, ReadsTheArrayFormOfSixteenValues) {
  const std::string values =
      R"(["ultra","So1","Mint1","1","2","3","ExactIn",50,null,10,null,"AQID",true,"req",null,null])";
  const JupiterOrderResponse order = read_order(values);
  EXPECT_TRUE(order.gasless);
  EXPECT_EQ(order.transaction, "AQID");
}

// The error is only the start of the expected message; expect_refused checks the position at its
// end by pattern.
struct Refusal {
  std::string text;
  const char* error;
};

// The ASSERT leaves only this helper, so a text that is wrongly accepted does not keep the later
// cases of the table from running.
void expect_refused(const Refusal& c, const runtime::Result<JupiterOrderResponse>& order) {
  ASSERT_FALSE(order.ok()) << c.text;
  EXPECT_THAT(order.error(), StartsWith(c.error)) << c.text;
  EXPECT_THAT(order.error(), MatchesRegex(".* at line [0-9]+ column [0-9]+")) << c.text;
}

TEST(UltraOrderResponse, RefusesWhatDoesNotFit) {
  // With both mode and requestId gone, the error must name mode, the earlier of the two.
  nlohmann::ordered_json without_two = order_answer();
  without_two.erase("mode");
  without_two.erase("requestId");
  // The number cases separate kind from range: 50.0 is refused for an unsigned field although it
  // is whole, and -1 is an integer but an invalid value. The replace call puts "bad":{1} right
  // after the opening brace, which shows that a value under an unknown key must still be
  // well-formed JSON. A 17th array value counts as trailing characters, not as a wrong length.
  const Refusal cases[] = {
      {without_two.dump(), "missing field `mode`"},
      {R"({"feeBps":1,"feeBps":2})", "duplicate field `feeBps`"},
      {order_with("priceImpact", "0.5"), "invalid type: string \"0.5\", expected f64"},
      {order_with("slippageBps", 50.0), "invalid type: floating point `50.0`, expected u32"},
      {order_with("feeBps", "10"), "invalid type: string \"10\", expected u32"},
      {order_with("errorCode", -1), "invalid value: integer `-1`, expected u32"},
      {order_with("gasless", "false"), "invalid type: string \"false\", expected a boolean"},
      {order_with("unknown", nlohmann::ordered_json::parse("[1,2]")).replace(1, 0, "\"bad\":{1},"), "key must be a string"},
      {R"(["ultra","So1"])", "invalid length 2, expected struct JupiterOrderResponse with 16 elements"},
      {R"(["ultra","So1","Mint1","1","2","3","ExactIn",50,null,10,null,"AQID",true,"req",null,null,0])",
       "trailing characters"},
      {"42", "invalid type: integer `42`, expected struct JupiterOrderResponse"},
      {order_answer().dump() + "]", "trailing characters"},
      {"", "EOF while parsing a value"},
  };
  for (const Refusal& c : cases) expect_refused(c, JupiterOrderResponse::deserialize(c.text));
}

// The eight keys other than status may be missing, and each is then stored as null.
TEST(UltraExecuteResponse, OnlyStatusIsRequiredAndTheStoredFormHoldsAllNineKeys) {
  runtime::Result<JupiterExecuteResponse> execute = JupiterExecuteResponse::deserialize(R"({"status":"Failed"})");
  ASSERT_TRUE(execute.ok()) << execute.error();
  EXPECT_EQ(execute->to_value().dump(),
            R"({"code":null,"error":null,"inputAmountResult":null,"outputAmountResult":null,"signature":null,)"
            R"("slot":null,"status":"Failed","totalInputAmount":null,"totalOutputAmount":null})");
}

// The slot arrives as a text and the code as a number, and swapEvents, which the record does not
// hold, is passed over.
TEST(UltraExecuteResponse, ReadsALandedSwap) {
  runtime::Result<JupiterExecuteResponse> execute = JupiterExecuteResponse::deserialize(
      R"({"status":"Success","signature":"5sig","slot":"3123","code":0,"totalInputAmount":"100000000",)"
      R"("totalOutputAmount":"2500","inputAmountResult":"100000000","outputAmountResult":"2500","swapEvents":[{}]})");
  ASSERT_TRUE(execute.ok()) << execute.error();
  EXPECT_TRUE(execute->landed());
  EXPECT_EQ(execute->code, 0);
  EXPECT_EQ(execute->to_value().at("outputAmountResult"), "2500");
}

// An unfamiliar or empty status is still a readable answer; it just does not count as landed.
TEST(UltraExecuteResponse, OnlyTheExactSuccessStatusHasLanded) {
  for (const char* status : {"success", "SUCCESS", "Failed", ""}) {
    runtime::Result<JupiterExecuteResponse> execute =
        JupiterExecuteResponse::deserialize(nlohmann::json{{"status", status}}.dump());
    ASSERT_TRUE(execute.ok()) << execute.error();
    EXPECT_FALSE(execute->landed()) << status;
  }
}

// The Swap V2 interface answers in the same records: its order with the
// transaction a text, null (no taker) or "" (priced, not buildable, with its
// error), `lastValidBlockHeight` a text; its execute with negative codes.
TEST(UltraRecords, ReadTheSwapV2Answers) {
  // A transaction_size of nullopt stands for a null transaction and 0 for the empty text, so the
  // row keeps the two apart.
  struct OrderRow {
    const char* note;
    std::optional<std::size_t> transaction_size;
    std::optional<std::uint32_t> error_code;
  };
  const OrderRow orders[] = {
      {"new pump.fun coin", 96, std::nullopt},
      {"no taker", std::nullopt, std::nullopt},
      {"not buildable", 0, 2},
  };
  for (const OrderRow& row : orders) {
    // The note has to pick out exactly one answer, since only found[0] is read.
    const std::vector<nlohmann::json> found = testing::swap_api_answers("/swap/v2/order", row.note);
    ASSERT_EQ(found.size(), 1u) << row.note;
    const JupiterOrderResponse order = read_order(found[0].at("body").dump());
    EXPECT_EQ(order.transaction ? std::optional(order.transaction->size()) : std::nullopt, row.transaction_size)
        << row.note;
    EXPECT_EQ(order.errorCode, row.error_code) << row.note;
    EXPECT_EQ(order.feeBps, 50u) << row.note;
    EXPECT_EQ(order.priceImpact, -0.556) << row.note;
    EXPECT_EQ(order.requestId.size(), 36u) << row.note;
  }
  // Only answers with status 200 are read as execute records. The code must survive both the read
  // and the way back through to_value().
  for (const nlohmann::json& answer : testing::swap_api_answers("/swap/v2/execute")) {
    if (answer.at("status") != 200) continue;
    runtime::Result<JupiterExecuteResponse> execute = JupiterExecuteResponse::deserialize(answer.at("body").dump());
    ASSERT_TRUE(execute.ok()) << answer.at("body").dump() << ": " << execute.error();
    EXPECT_EQ(execute->code, answer.at("body").at("code").get<std::int64_t>());
    EXPECT_EQ(execute->to_value().at("code"), answer.at("body").at("code"));
  }
  const runtime::Result<JupiterExecuteResponse> landed =
      JupiterExecuteResponse::deserialize(testing::swap_api_answers("/swap/v2/execute", "fee in input mint")
                                              .at(0)
                                              .at("body")
                                              .dump());
  ASSERT_TRUE(landed.ok()) << landed.error();
  // The total includes the fee and the result does not: 50000000 - 49750000 = 250000, which is 0.5
  // % of the input.
  EXPECT_EQ(landed->totalInputAmount, "50000000");
  EXPECT_EQ(landed->inputAmountResult, "49750000");
  EXPECT_EQ(landed->totalOutputAmount, "1512276605");
}

TEST(UltraExecuteResponse, RefusesWhatDoesNotFit) {
  const Refusal cases[] = {
      {R"({"status":"Failed","code":-1.5})", "invalid type: floating point `-1.5`, expected i64"},
      {R"(["Failed",null,null,null,null,null,null,null])",
       "invalid length 8, expected struct JupiterExecuteResponse with 9 elements"},
      {R"({"signature":"s"})", "missing field `status`"},
      {R"("Success")", "invalid type: string \"Success\", expected struct JupiterExecuteResponse"},
  };
  // The checks are written out because expect_refused takes an order result. Here the ASSERT ends
  // the whole test at the first text that is accepted.
  for (const Refusal& c : cases) {
    runtime::Result<JupiterExecuteResponse> execute = JupiterExecuteResponse::deserialize(c.text);
    ASSERT_FALSE(execute.ok()) << c.text;
    EXPECT_THAT(execute.error(), StartsWith(c.error)) << c.text;
    EXPECT_THAT(execute.error(), MatchesRegex(".* at line [0-9]+ column [0-9]+")) << c.text;
  }
}

}  // namespace
}  // namespace quorvel::swap::jupiter_ultra
