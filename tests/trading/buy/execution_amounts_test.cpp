// The amounts a real sale executed, read from the swap API's answer, with the
// token's decimals from its metadata row.
#include "trading/buy/execution_amounts.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "support/sell_engine_fixture.hpp"
#include "support/text_lines.hpp"

namespace quorvel::trading::testing {
namespace {

using nlohmann::json;

// The amounts are taken as JSON values rather than strings, so a case can also pass a number or
// null where the parser expects text.
json sale(const json& input, const json& output) {
  return {{"details", {{"execution", {{"inputAmountResult", input}, {"outputAmountResult", output}}}}}};
}

// Runs the parser against the fixture's database pool and keeps what it printed, so a test can
// check both the result and the output.
class ExecutionAmountsTest : public SellEngineTest {
 protected:
  runtime::Result<ExecutionAmounts> parse(const json& result, const std::string& mint, double reference) {
    ::testing::internal::CaptureStdout();
    // The parse has to finish between the start and the end of the capture. Each call replaces
    // printed_, so it describes the latest parse only.
    runtime::Result<ExecutionAmounts> out = runtime::block_on(parse_jupiter_execution_amounts(result, mint, *pool_, reference));
    printed_ = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
    return out;
  }
  std::vector<std::string> printed_;
};

TEST_F(ExecutionAmountsTest, ErrorsComeInLookUpOrderAndPrintNothing) {
  struct Case {
    const char* name;
    json result;
    std::string error;
  };
  // Both amounts are looked up before either is parsed: with the input "1.5" and a null output,
  // the missing output is reported, not the bad fraction. A JSON number counts as missing, since
  // only text is accepted. The zero check comes last, after both have parsed.
  const std::vector<Case> cases = {
      {"not an object", json::array(), "No details in Jupiter response"},
      {"no details", {{"signature", "s"}}, "No details in Jupiter response"},
      {"no execution", {{"details", {{"order", {}}}}}, "No execution in Jupiter response"},
      {"input as a number", sale(1500000, "2"), "No inputAmountResult"},
      {"no output, input unreadable", sale("1.5", nullptr), "No outputAmountResult"},
      {"output as a number", sale("1", 2), "No outputAmountResult"},
      {"fraction", sale("1.5", "2"), "Failed to parse inputAmountResult: invalid digit found in string"},
      {"minus", sale("-3", "2"), "Failed to parse inputAmountResult: invalid digit found in string"},
      {"leading blank", sale(" 1", "2"), "Failed to parse inputAmountResult: invalid digit found in string"},
      {"lone plus", sale("+", "2"), "Failed to parse inputAmountResult: invalid digit found in string"},
      {"empty", sale("", "2"), "Failed to parse inputAmountResult: cannot parse integer from empty string"},
      {"above 2^64 - 1", sale("1", "18446744073709551616"),
       "Failed to parse outputAmountResult: number too large to fit in target type"},
      {"nothing sold", sale("0", "2"), "No tokens sold in Jupiter execution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const runtime::Result<ExecutionAmounts> out = parse(c.result, kMint, 1.5);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), c.error);
    // The report is printed only once everything has been read, so a failed parse leaves no
    // partial lines.
    EXPECT_TRUE(printed_.empty());
  }
}

// 6000000 units at 9 decimals are 0.006 tokens, and 2000000000 lamports are 2 SOL. Against the
// reference of 1.5 SOL that is a gain of 0.5 SOL, or 33.33%. The leading plus of the input is
// accepted.
TEST_F(ExecutionAmountsTest, TheProceedsAreMeasuredAgainstTheReferenceWithTheTokensDecimals) {
  // No metadata row: 9 decimals.
  const runtime::Result<ExecutionAmounts> out = parse(sale("+6000000", "2000000000"), kMint, 1.5);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_DOUBLE_EQ(out->tokens_sold, 0.006);
  EXPECT_DOUBLE_EQ(out->sol_received, 2.0);
  EXPECT_DOUBLE_EQ(out->sell_price, 2.0 / 0.006);
  EXPECT_DOUBLE_EQ(out->pnl_sol, 0.5);
  EXPECT_DOUBLE_EQ(out->pnl_pct, 0.5 / 1.5 * 100.0);
  // The precision differs by line: six places for tokens, nine for SOL, twelve for the price and
  // two for the percentage.
  EXPECT_EQ(printed_, (std::vector<std::string>{"📊 [JUPITER-DATA] REAL execution:", "   Tokens sold: 0.006000",
                                                "   SOL received: 2.000000000",
                                                "   Real sell price: 333.333333333333 SOL/token",
                                                "   Real P&L: 0.500000000 SOL (33.33%)"}));

  // The same mint and amount now give 6 tokens instead of 0.006, so the decimals are looked up on
  // each parse and the earlier default is not remembered.
  database::TokenMetadata six;
  six.mint = kMint;
  six.decimals = 6;
  ASSERT_TRUE(runtime::block_on(pool_->insert_token_metadata(six)).ok());
  const runtime::Result<ExecutionAmounts> with_row = parse(sale("6000000", "2000000000"), kMint, 1.5);
  ASSERT_TRUE(with_row.ok()) << with_row.error();
  EXPECT_DOUBLE_EQ(with_row->tokens_sold, 6.0);
}

}  // namespace
}  // namespace quorvel::trading::testing
