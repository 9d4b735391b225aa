// The execute codes of the swap API and what each tells of the swap.
#include "swap/jupiter_ultra/execute_outcome.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/peer_answers.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using enum ExecuteOutcome;

// One execute code and the outcome `outcome_of_code` must give for it.
struct CodeRow {
  std::int64_t code;
  ExecuteOutcome outcome;
};

// Every documented code: -1..-5 the request, -1000..-1007 the aggregator,
// -2000..-2005 the request-for-quote maker, positive ones program errors.
const CodeRow kDocumented[] = {
    {0, Landed},
    {-1, NotSent},     {-2, NotSent},     {-3, NotSent},     {-4, NotSent},     {-5, NotSent},
    {-1000, ReportedNotLanded},           {-1001, Unknown},  {-1002, NotSent},  {-1003, NotSent},
    {-1004, NotSent},  {-1005, NotSent},  {-1006, Unknown},  {-1007, NotSent},
    {-2000, ReportedNotLanded},           {-2001, Unknown},  {-2002, NotSent},  {-2003, NotSent},
    {-2004, NotSent},  {-2005, Unknown},
    {6001, FailedOnChain},                {1, FailedOnChain},
    // Undocumented: nothing can be told.
    {-6, Unknown},     {-1008, Unknown},  {-3000, Unknown},
};

// The code is printed with a failure, since the rows have no names.
TEST(ExecuteOutcome, EachCodeTellsWhatBecameOfTheSwap) {
  for (const CodeRow& row : kDocumented) {
    EXPECT_EQ(outcome_of_code(row.code), row.outcome) << row.code;
  }
}

// Every execute answer of the peers' file: 200s with a status and a code,
// 400s with a code, a 500 with neither.
TEST(ExecuteOutcome, TheApisAnswersAreJudgedByStatusAndCode) {
  const std::vector<nlohmann::json> answers = testing::swap_api_answers("/execute");
  // Pins the number of captured answers, so the loop can't pass by running over an empty or
  // shortened list.
  ASSERT_EQ(answers.size(), 14u);
  for (const nlohmann::json& answer : answers) {
    const int status = answer.at("status").get<int>();
    const nlohmann::json& body = answer.at("body");
    const std::optional<std::int64_t> code =
        body.contains("code") ? std::optional<std::int64_t>(body.at("code").get<std::int64_t>()) : std::nullopt;
    const std::string name = std::to_string(status) + " " + (code ? std::to_string(*code) : "no code");
    // For the captured refusals the code decides, and without one the outcome is Unknown. This is
    // not a general rule: the next test shows codes 0 and 6001 judged differently when they come
    // with a 400.
    if (status != 200) {
      EXPECT_EQ(outcome_of_refusal(status, code), code ? outcome_of_code(*code) : Unknown) << name;
      continue;
    }
    const runtime::Result<JupiterExecuteResponse> read = JupiterExecuteResponse::deserialize(body.dump());
    ASSERT_TRUE(read.ok()) << name << ": " << read.error();
    EXPECT_EQ(read->code, code) << name;
    // `code.value()` throws if a 200 came without a code, so such an answer would fail the test
    // instead of being skipped.
    EXPECT_EQ(outcome_of(*read), outcome_of_code(code.value())) << name;
  }
}

// Landed needs both the status and the code to say so. Without a code a 200 counts as Failed, even
// with the status `success`, and a `Failed` status beside code 0 is a contradiction and gives
// Unknown.
TEST(ExecuteOutcome, AnswersWithoutACodeOrAtOddsWithItAreNotTakenAsLanded) {
  const auto outcome = [](const char* body) { return outcome_of(JupiterExecuteResponse::deserialize(body).value()); };
  EXPECT_EQ(outcome(R"({"status":"Failed","error":"e"})"), Failed);
  EXPECT_EQ(outcome(R"({"status":"success"})"), Failed);
  EXPECT_EQ(outcome(R"({"status":"Failed","code":0})"), Unknown);
  // A 429 needs no code to count as not sent. With a 400, the codes 0 and 6001 speak of a
  // transaction that reached the chain, which does not go with a refusal, so they give Unknown. A
  // 502 gives Unknown even with -1, a code that alone would mean NotSent.
  EXPECT_EQ(outcome_of_refusal(429, std::nullopt), NotSent);
  EXPECT_EQ(outcome_of_refusal(400, 0), Unknown);
  EXPECT_EQ(outcome_of_refusal(400, 6001), Unknown);
  EXPECT_EQ(outcome_of_refusal(400, -1000), ReportedNotLanded);
  EXPECT_EQ(outcome_of_refusal(502, -1), Unknown);
}

}  // namespace
}  // namespace quorvel::swap::jupiter_ultra
