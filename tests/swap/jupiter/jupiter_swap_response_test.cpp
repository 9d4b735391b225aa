/*
 * Checks how the answer of the swap build is read into a JupiterSwapResponse. Known members go to
 * their typed fields and unknown top-level ones are kept as JSON in `extra_fields`.
 * `read_response()` parses the texts that must be accepted, while the refusal tests call
 * `JupiterSwapResponse::deserialize` themselves and compare the start of the error. The simulation
 * error is a nested record with rules of its own, so its forms are tested apart.
 */
#include "swap/jupiter/swap_response.hpp"

#include <string>

#include <gmock/gmock.h>

namespace quorvel::swap::jupiter {
namespace {

using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Adds the text to the failure message, since callers loop over several texts, and returns an
// empty response so that the test can go on.
JupiterSwapResponse read_response(const std::string& text) {
  runtime::Result<JupiterSwapResponse> swap = JupiterSwapResponse::deserialize(text);
  EXPECT_TRUE(swap.ok()) << text << ": " << swap.error();
  return swap.ok() ? *swap : JupiterSwapResponse{};
}

// The empty braces stand for the absent figures, the absent simulation error and no extra fields.
TEST(JupiterSwapResponse, OnlyTheTransactionIsRequired) {
  EXPECT_EQ(read_response(R"({"swapTransaction":"AQID"})"), (JupiterSwapResponse{"AQID", {}, {}, {}, {}, {}}));
}

TEST(JupiterSwapResponse, ReadsTheFiguresAndKeepsEveryOtherMember) {
  // `more` sits inside the simulation error, where unknown members are dropped, not kept. `repeat`
  // is an unknown key given twice: the later value `[2]` wins, whereas a known key given twice is
  // refused.
  const JupiterSwapResponse swap = read_response(
      R"({"swapTransaction":"AQID","lastValidBlockHeight":279,"prioritizationFeeLamports":5000,)"
      R"("computeUnitLimit":1400000,"dynamicSlippageReport":{"slippageBps":50,"hops":[1,[2]]},)"
      R"("simulationError":{"errorCode":"TRANSACTION_ERROR","error":"failed","more":1},)"
      R"("prioritizationType":{"computeBudget":{"microLamports":7}},"repeat":1,"repeat":[2]})");
  EXPECT_EQ(swap.lastValidBlockHeight, 279u);
  EXPECT_EQ(swap.prioritizationFeeLamports, 5000u);
  EXPECT_EQ(swap.computeUnitLimit, 1400000u);
  EXPECT_EQ(swap.simulationError, (SimulationError{"TRANSACTION_ERROR", "failed"}));
  // The three are `dynamicSlippageReport`, `prioritizationType` and `repeat`, counted once.
  // Members that have a typed field must not show up here as well.
  EXPECT_EQ(swap.extra_fields.size(), 3u);
  EXPECT_EQ(swap.extra_fields.at("dynamicSlippageReport"),
            nlohmann::json::parse(R"({"slippageBps":50,"hops":[1,[2]]})"));
  EXPECT_EQ(swap.extra_fields.at("prioritizationType"), nlohmann::json::parse(R"({"computeBudget":{"microLamports":7}})"));
  EXPECT_EQ(swap.extra_fields.at("repeat"), nlohmann::json::array({2}));
}

TEST(JupiterSwapResponse, SimulationErrorForms) {
  struct Case {
    const char* value;
    std::optional<SimulationError> expected;
  };
  // Null means no simulation error, while an empty object is an error with both parts unset. The
  // array form takes the code first and then the message; in the object form the order is free.
  const Case cases[] = {
      {"null", std::nullopt},
      {"{}", SimulationError{}},
      {R"(["CODE",null])", SimulationError{"CODE", std::nullopt}},
      {R"({"error":"e","errorCode":null})", SimulationError{std::nullopt, "e"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_response(std::string(R"({"swapTransaction":"A","simulationError":)") + c.value + "}").simulationError,
              c.expected)
        << c.value;
  }
}

TEST(JupiterSwapResponse, RefusesWhatDoesNotFit) {
  struct Case {
    std::string text;
    const char* error;
  };
  // The array form is refused for the response itself although the nested simulation error allows
  // it, with exactly two values. Unknown members are not skipped blindly: a missing value inside
  // `extra` is an error, and so are 130 nested brackets in `kept`, although they are balanced.
  // With `"error":1,"error":2` the wrong type of the first value is met before the second key, so
  // the type is what gets reported.
  const Case cases[] = {
      {R"({"lastValidBlockHeight":1,"prioritizationFeeLamports":2,"computeUnitLimit":3,"simulationError":null})",
       "missing field `swapTransaction`"},
      {R"({"swapTransaction":"A","swapTransaction":"B"})", "duplicate field `swapTransaction`"},
      {R"({"swapTransaction":"A","computeUnitLimit":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"swapTransaction":"A","computeUnitLimit":"3"})", "invalid type: string \"3\", expected u64"},
      {R"({"swapTransaction":"A","computeUnitLimit":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"swapTransaction":7})", "invalid type: integer `7`, expected a string"},
      {R"({"swapTransaction":"A","simulationError":["CODE"]})",
       "invalid length 1, expected struct SimulationError with 2 elements"},
      {R"({"swapTransaction":"A","simulationError":["C",null,"x"]})", "trailing characters"},
      {R"({"swapTransaction":"A","simulationError":"boom"})",
       "invalid type: string \"boom\", expected struct SimulationError"},
      {R"({"swapTransaction":"A","simulationError":{"error":1,"error":2}})", "invalid type: integer `1`"},
      {R"(["A",null,null,null,null])", "invalid type: sequence, expected struct JupiterSwapResponse"},
      {R"({"swapTransaction":"A"} x)", "trailing characters"},
      {R"({"swapTransaction":"A","extra":{"a":})", "expected value"},
      {R"({"swapTransaction":"A","kept":)" + std::string(130, '[') + std::string(130, ']') + "}",
       "recursion limit exceeded"},
  };
  for (const Case& c : cases) {
    runtime::Result<JupiterSwapResponse> swap = JupiterSwapResponse::deserialize(c.text);
    ASSERT_FALSE(swap.ok()) << c.text;
    EXPECT_THAT(swap.error(), StartsWith(c.error)) << c.text;
    EXPECT_THAT(swap.error(), MatchesRegex(".* at line [0-9]+ column [0-9]+")) << c.text;
  }
}

// Both values are valid strings here, so the repeated key is the only thing left to refuse.
TEST(JupiterSwapResponse, ARepeatedSimulationErrorKeyIsRefused) {
  runtime::Result<JupiterSwapResponse> swap =
      JupiterSwapResponse::deserialize(R"({"swapTransaction":"A","simulationError":{"error":"a","error":"b"}})");
  ASSERT_FALSE(swap.ok());
  EXPECT_THAT(swap.error(), StartsWith("duplicate field `error`"));
}

}  // namespace
}  // namespace quorvel::swap::jupiter
