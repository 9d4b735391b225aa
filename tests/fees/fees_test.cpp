// Fee breakdowns of buys and sells: the estimates from the settings alone,
// and the calculations through the swap API fake and the fake RPC provider.
#include "fees/fees.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "expect_breakdown.hpp"
#include "fees/fee_stats.hpp"
#include "fees/swap_simulation_fixture.hpp"

namespace quorvel::fees {
namespace {

using fakes::FakeResponse;
using fakes::RpcAnswer;
using nlohmann::json;
using swap::test::expect_breakdown;
using swap::test::quote_answer;
using swap::test::Route;
using ::testing::Contains;
using ::testing::Not;

// The priority and network fees, in SOL, that the calculator is built with and that its estimates
// charge, 0.000055 together. The simulated priority fee is 0.00001 instead, so the priority field
// of a breakdown tells which path priced it.
constexpr double kP = 0.00005;
constexpr double kN = 0.000005;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Log checks below look at this target alone, so lines that the lookups write under other targets
// do not disturb the exact comparisons.
constexpr const char* kFeesTarget = "quorvel_v2_lib::trading::fees";

// The slippage given here matters only to a buy estimate that is asked for without one; the
// calculations below pass their own.
FeeCalculator calculator(double slippage = 1.0) { return FeeCalculator{DynamicFeeCalculator(), kP, kN, slippage}; }

// The platform takes 0.5 % of the gross amount. A buy of 1 SOL pays 0.005 + 0.000055 = 0.005055,
// which leaves 0.994945; its slippage impact is 1 % of that, shown but not deducted. A sell loses
// its slippage first: 1000 tokens at 0.0001 are worth 0.1 SOL, 2 % off leaves 0.098 gross, and
// fees of 0.000545 leave 0.097455, or 0.000097455 a token.
TEST(FeeEstimates, BuysAndSellsFromTheSettings) {
  struct Case {
    const char* name;
    bool sell;
    double amount, price;
    std::optional<double> slippage;
    // In field order: input, gross, platform fee, priority fee, network fee, slippage impact,
    // total fees, net, effective price. A sell estimate leaves the input at 0. A net amount may go
    // below zero, and a buy then has an effective price of 0, while a sell still divides its loss
    // by the tokens.
    records::FeeBreakdown expected;
  };
  // The calculator's own slippage is 3 %.
  const std::vector<Case> cases = {
      {"buy", false, 1.0, 0.001, 1.0,
       {1.0, 1.0, 0.005, kP, kN, 0.00994945, 0.005055, 0.994945, 0.001005055}},
      {"buy at the calculator's slippage", false, 1.0, 0.001, std::nullopt,
       {1.0, 1.0, 0.005, kP, kN, 0.03 * 0.994945, 0.005055, 0.994945, 0.001005055}},
      {"buy of nothing", false, 0.0, 0.001, 2.0, {0.0, 0.0, 0.0, kP, kN, -0.02 * (kP + kN), kP + kN, -(kP + kN), 0.0}},
      {"buy without a price", false, 1.0, 0.0, 1.0,
       {1.0, 1.0, 0.005, kP, kN, 0.00994945, 0.005055, 0.994945, 0.0}},
      {"buy that the fees eat", false, 0.00001, 0.001, 1.0,
       {0.00001, 0.00001, 0.00000005, kP, kN, 0.01 * (0.00001 - 0.00005505), 0.00005505, 0.00001 - 0.00005505, 0.0}},
      {"sell", true, 1000.0, 0.0001, 2.0,
       {0.0, 0.098, 0.00049, kP, kN, 0.002, 0.000545, 0.097455, 0.000097455}},
      {"sell keeps 99 % without a slippage", true, 1000.0, 0.0001, std::nullopt,
       {0.0, 0.099, 0.000495, kP, kN, 0.001, 0.00055, 0.09845, 0.00009845}},
      {"sell of nothing", true, 0.0, 0.0001, 2.0, {0.0, 0.0, 0.0, kP, kN, 0.0, kP + kN, -(kP + kN), 0.0}},
      {"sell at no price", true, 4.0, 0.0, 2.0, {0.0, 0.0, 0.0, kP, kN, 0.0, kP + kN, -(kP + kN), -(kP + kN) / 4.0}},
  };
  // 3 % differs from the slippages in the rows, so it shows who falls back on it: the buy without
  // a slippage does, but the sell without one loses 1 %, as 3 % would have left 0.097 gross.
  const FeeCalculator fees = calculator(3.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_breakdown(c.sell ? fees.estimate_sell_fees(c.amount, c.price, c.slippage)
                            : fees.estimate_buy_fees(c.amount, c.price, c.slippage),
                     c.expected);
  }
  EXPECT_EQ(fees.get_current_fees().priority_fee_sol, kP);
  EXPECT_EQ(fees.get_current_fees().network_fee_sol, kN);
}

// A NaN amount carries through to the net amount, while the effective price is 0, as for a buy
// whose fees exceed it. With an infinite price the slippage impact is one infinity less another,
// which is NaN. JSON has no number for either, hence the nulls, and the finite fields stay
// numbers.
TEST(FeeEstimates, NonFiniteInputsGiveNonFiniteFieldsWrittenAsNull) {
  const FeeCalculator fees = calculator();
  const records::FeeBreakdown buy = fees.estimate_buy_fees(kNaN, 0.001, 1.0);
  EXPECT_TRUE(std::isnan(buy.net_amount_sol));
  EXPECT_EQ(buy.effective_price, 0.0);
  const records::FeeBreakdown sell = fees.estimate_sell_fees(1000.0, kInf, 2.0);
  EXPECT_EQ(sell.gross_amount_sol, kInf);
  EXPECT_TRUE(std::isnan(sell.slippage_impact_sol));
  const json written = json::parse(sell.to_json());
  EXPECT_TRUE(written["gross_amount_sol"].is_null());
  EXPECT_TRUE(written["slippage_impact_sol"].is_null());
  EXPECT_EQ(written["priority_fee_sol"], kP);
}

// Only the basis points are truncated: 12.345 % stays 12.345 as a percentage but becomes 1234, not
// 1235. NaN counts as 0 and infinity as the maximum, so a caller gets a usable value for whatever
// it passes.
TEST(ClampSlippagePercentage, HeldToFiftyPercentInTruncatedBasisPoints) {
  struct Case {
    double given;
    double used;
    std::uint32_t bps;
  };
  for (const Case& c : std::vector<Case>{{80.0, 50.0, 5000}, {-5.0, 0.0, 0}, {kNaN, 0.0, 0}, {50.0, 50.0, 5000},
                                         {12.345, 12.345, 1234}, {kInf, 50.0, 5000}, {1.0, 1.0, 100}}) {
    SCOPED_TRACE(c.given);
    const ClampedSlippage clamped = clamp_slippage_percentage(c.given);
    EXPECT_EQ(clamped.percentage, c.used);
    EXPECT_EQ(clamped.bps, c.bps);
  }
}

// Calculations against the fakes: a token of 6 decimals, 2.5 tokens a
// swap, a simulation of 10000 lamports priority and 5000 network. The fee
// counters start at zero.
class FeeCalculationTest : public swap::test::SwapSimulationFixture {
 protected:
  // One test also calls this by hand before each of its rows, so the zeroed counters and the token
  // decimals have to be set here and not once for the suite.
  void SetUp() override {
    SwapSimulationFixture::SetUp();
    FEE_STATS.reset();
    answer_decimals(6);
  }
  void TearDown() override {
    FEE_STATS.reset();
    SwapSimulationFixture::TearDown();
  }

  // Amounts are in the smallest units: 1000000000 lamports are 1 SOL, and 2500000 at 6 decimals
  // are 2.5 tokens. The last value is a percentage that a simulated breakdown turns into its
  // slippage impact, here 0.5 % of 1 SOL, 0.005.
  void quote_buy(const std::string& mint) {
    api_.answer(Route::Quote, FakeResponse::json(quote_answer(SOL_MINT, mint, "1000000000", "2500000", "0.5")));
  }
  // The reverse trade: 2.5 tokens in and 1.5 SOL out, with an impact of 0.4 % of 1.5 SOL, 0.006.
  void quote_sell(const std::string& mint) {
    api_.answer(Route::Quote, FakeResponse::json(quote_answer(mint, SOL_MINT, "2500000", "1500000000", "0.4")));
  }
  // The RPC call itself succeeds and the error sits inside its result, which is what sends a
  // calculation to the estimate.
  void account_missing() {
    provider_.answer("simulateTransaction", RpcAnswer::result({{"value", {{"err", "AccountNotFound"}}}}));
  }

  runtime::Result<FeeCalculation> buy(const std::string& mint, double sol, double slippage) {
    return runtime::block_on(calculator().calculate_buy_fees_with_helius(mint, sol, slippage));
  }
  // The price serves the estimate alone; a sell that is simulated takes its value from the quote.
  runtime::Result<FeeCalculation> sell(const std::string& mint, double tokens, double slippage,
                              std::optional<double> price = std::nullopt) {
    return runtime::block_on(calculator().calculate_sell_fees_with_helius(mint, tokens, slippage, price));
  }
};

TEST_F(FeeCalculationTest, ABuyIsPricedFromItsSimulation) {
  const std::string mint = fresh_mint();
  quote_buy(mint);
  quorvel::testing::LogCapture log;
  const runtime::Result<FeeCalculation> result = buy(mint, 1.0, 3.0);
  ASSERT_TRUE(result.ok()) << result.error();
  // The slippage impact is shown but not taken from the net amount.
  expect_breakdown(result->breakdown, {1.0, 1.0, 0.005, 0.00001, 0.000005, 0.005, 0.005015, 0.994985, 0.4});
  // A breakdown from a simulation carries that simulation along; one from the estimate has none.
  ASSERT_TRUE(result->simulation);
  EXPECT_EQ(result->simulation->transaction_base64, transaction_);
  EXPECT_EQ(api_.requests(Route::Quote).at(0).query,
            "inputMint=" + std::string(SOL_MINT) + "&outputMint=" + mint + "&amount=1000000000&slippageBps=300");

  // Counted once by the simulation and once here.
  const FeeLookupCounts counts = FEE_STATS.read();
  EXPECT_EQ(counts.helius_success_count, 2u);
  EXPECT_EQ(counts.total_trades_calculated, 2u);
  // Each of the two adds the priority and network fees, 15 millionths; the platform fee is left
  // out of this total.
  EXPECT_EQ(counts.helius_total_fees_micro_sol, 30u);
  EXPECT_EQ(counts.fallback_count, 0u);
  EXPECT_EQ(messages(log, kFeesTarget),
            (std::vector<std::string>{
                "🚀 HELIUS SIMULATION - Starting complete fee calculation for 1.000000 SOL (3% slippage, 300 bps)",
                "✅ HELIUS SIMULATION SUCCESS - Complete fee breakdown received",
                "💰 HELIUS COMPLETE - Total fees: 0.005015000 SOL, Net amount: 0.994985000 SOL"}));
}

TEST_F(FeeCalculationTest, ASellPutsInTokensAndGetsTheSolOut) {
  const std::string mint = fresh_mint();
  quote_sell(mint);
  quorvel::testing::LogCapture log;
  const runtime::Result<FeeCalculation> result = sell(mint, 2.5, 3.0, 9.0);
  ASSERT_TRUE(result.ok()) << result.error();
  expect_breakdown(result->breakdown, {2.5, 1.5, 0.0075, 0.00001, 0.000005, 0.006, 0.007515, 1.492485, 0.6});
  ASSERT_TRUE(result->simulation);
  EXPECT_EQ(FEE_STATS.read().helius_success_count, 2u);
  EXPECT_EQ(messages(log, kFeesTarget),
            (std::vector<std::string>{"🚀 HELIUS SELL SIMULATION - Starting for 2.500000 tokens (3% slippage, 300 bps)",
                                      "✅ HELIUS SELL SIMULATION SUCCESS", "💰 HELIUS SELL COMPLETE - Net SOL: 1.492485000"}));
}

// The clamped value has to reach two places: the quote request, as basis points, and the estimate,
// as a percentage. They differ in precision, as 12.345 % is asked for as 1234 but charged in full.
TEST_F(FeeCalculationTest, TheSlippageIsClampedForTheSimulationAndTheEstimate) {
  struct Case {
    bool sell;
    double given, used;
    std::uint32_t bps;
    std::optional<std::string> warning;
  };
  const std::vector<Case> cases = {
      {false, 80.0, 50.0, 5000, "⚠️ SLIPPAGE CLAMPED - Original: 80%, Used: 50% (max 50%)"},
      {true, 80.0, 50.0, 5000, "⚠️ SELL SLIPPAGE CLAMPED - Original: 80%, Used: 50% (max 50%)"},
      {false, -5.0, 0.0, 0, "⚠️ SLIPPAGE CLAMPED - Original: -5%, Used: 0% (max 50%)"},
      {true, kNaN, 0.0, 0, "⚠️ SELL SLIPPAGE CLAMPED - Original: NaN%, Used: 0% (max 50%)"},
      {false, 50.0, 50.0, 5000, std::nullopt},
      {true, 12.345, 12.345, 1234, std::nullopt},
  };
  // The estimate answers, so its slippage impact shows the slippage used.
  account_missing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string mint = fresh_mint();
    c.sell ? quote_sell(mint) : quote_buy(mint);
    // Without this the first recorded request would still be that of an earlier row.
    api_.clear_requests();
    quorvel::testing::LogCapture log;
    const runtime::Result<FeeCalculation> result = c.sell ? sell(mint, 2.5, c.given, 0.4) : buy(mint, 1.0, c.given);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_THAT(api_.requests(Route::Quote).at(0).query, ::testing::EndsWith("&slippageBps=" + std::to_string(c.bps)));
    const std::vector<std::string> lines = messages(log, kFeesTarget);
    // Calling front() on an empty vector is undefined, so the test has to stop here if nothing was
    // logged.
    ASSERT_FALSE(lines.empty());
    // The warning comes before the line that announces the simulation, so an unclamped slippage is
    // recognised by that announcement being first.
    if (c.warning) {
      EXPECT_EQ(lines.front(), *c.warning);
    } else {
      EXPECT_THAT(lines.front(), ::testing::StartsWith("🚀 HELIUS"));
    }
    // The sell is worth 0.4 * 2.5 = 1 SOL and loses the slippage from that, 0.5 at 50 %. The buy
    // takes it from the 0.994945 left after fees, 0.4974725 at 50 %.
    EXPECT_NEAR(result->breakdown.slippage_impact_sol, c.sell ? 0.4 * 2.5 * c.used / 100.0 : c.used / 100.0 * 0.994945,
                1e-12);
  }
}

// What selects the estimate is the word AccountNotFound anywhere in the error, whether it comes
// from the simulation or from a refused quote. The calculation then succeeds, without a simulation
// attached.
TEST_F(FeeCalculationTest, AMissingAccountIsPricedByTheEstimate) {
  struct Case {
    const char* name;
    std::function<void(const std::string& mint)> arrange;
  };
  const std::vector<Case> cases = {
      {"simulation lacks the account", [&](const std::string&) { account_missing(); }},
      {"the word in mid-message", [&](const std::string&) {
         api_.answer(Route::Quote, FakeResponse::text("route failed: AccountNotFound for input", 500));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one test body, so the fixture is set up again for each; otherwise the second
    // row would find the counts of the first and read 4 where 2 is expected.
    SetUp();
    const std::string mint = fresh_mint();
    quote_buy(mint);
    // Runs after the quote is set, because the second row replaces that answer with its own
    // refusal.
    c.arrange(mint);
    quorvel::testing::LogCapture log;
    const runtime::Result<FeeCalculation> bought = buy(mint, 1.0, 1.0);
    ASSERT_TRUE(bought.ok()) << bought.error();
    EXPECT_FALSE(bought->simulation);
    // A buy is given no price, so its effective price is 0 although the rest of the estimate is
    // complete.
    expect_breakdown(bought->breakdown, {1.0, 1.0, 0.005, kP, kN, 0.00994945, 0.005055, 0.994945, 0.0});
    EXPECT_EQ(messages(log, kFeesTarget).back(),
              "⚠️ [EXPECTED-SIMULATION-LIMITATION] AccountNotFound for BUY - using fallback estimates");

    const std::string token = fresh_mint();
    quote_sell(token);
    c.arrange(token);
    quorvel::testing::LogCapture sell_log;
    const runtime::Result<FeeCalculation> sold = sell(token, 4.0, 2.0);
    ASSERT_TRUE(sold.ok()) << sold.error();
    EXPECT_FALSE(sold->simulation);
    // Without a price the estimate values the tokens at nothing.
    expect_breakdown(sold->breakdown, {0.0, 0.0, 0.0, kP, kN, 0.0, kP + kN, -(kP + kN), -(kP + kN) / 4.0});
    const std::vector<std::string> lines = messages(sell_log, kFeesTarget);
    // Guards the end() - 3 below, which would otherwise reach before the start of the vector.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{
                  "⚠️ [EXPECTED-SIMULATION-LIMITATION] AccountNotFound for SELL - using fallback estimates",
                  "  → This is normal: test wallet doesn't own tokens in simulation mode",
                  "  → Using calculated fee estimates instead of real simulation"}));
    // The error itself is not logged here.
    for (const std::string& line : messages(log, kFeesTarget)) {
      EXPECT_THAT(line, Not(::testing::HasSubstr("SIMULATION_ACCOUNT_NOT_FOUND")));
      EXPECT_THAT(line, Not(::testing::HasSubstr("route failed")));
    }

    const FeeLookupCounts counts = FEE_STATS.read();
    EXPECT_EQ(counts.helius_failure_count, 2u);
    EXPECT_EQ(counts.fallback_count, 2u);
    EXPECT_EQ(counts.total_trades_calculated, 2u);
    // A simulation that fails counts nothing by itself; the one count for each trade comes from
    // its estimate.
    EXPECT_EQ(counts.helius_success_count, 0u);
    // An estimate counts its total fees, platform fee included: 0.005055 SOL for the buy, and
    // 0.000055 for the sell, which is valued at nothing and so owes the platform nothing.
    EXPECT_EQ(counts.fallback_total_fees_micro_sol, 5055u + 55u);
  }
}

// The 1000 tokens at 0.0001 give 0.1 SOL, of which 2 % slippage leaves 0.098, the same figures as
// the plain sell estimate. The quote's 2.5 tokens and 1.5 SOL play no part.
TEST_F(FeeCalculationTest, AGivenPriceValuesASellOfAMissingAccount) {
  const std::string mint = fresh_mint();
  quote_sell(mint);
  account_missing();
  const runtime::Result<FeeCalculation> sold = sell(mint, 1000.0, 2.0, 0.0001);
  ASSERT_TRUE(sold.ok()) << sold.error();
  expect_breakdown(sold->breakdown, {0.0, 0.098, 0.00049, kP, kN, 0.002, 0.000545, 0.097455, 0.000097455});
  EXPECT_EQ(FEE_STATS.read().fallback_total_fees_micro_sol, 545u);
}

// Any error without the exact word is returned to the caller behind a prefix for its side, and no
// estimate replaces it. The match is case-sensitive, so the lower-case spelling ends here too.
TEST_F(FeeCalculationTest, OtherFailuresEndThePipelineAndCountNothing) {
  struct Case {
    const char* name;
    bool sell;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"buy quote refused", false, "boom",
       "❌ SIMULATION PIPELINE FAILED: Failed to fetch Jupiter buy quote: Jupiter API error 500 Internal Server Error: boom"},
      {"sell quote refused", true, "boom",
       "❌ SELL SIMULATION PIPELINE FAILED: Failed to fetch Jupiter sell quote: Jupiter API error 500 Internal Server "
       "Error: boom"},
      {"the word in another case", false, "accountnotfound",
       "❌ SIMULATION PIPELINE FAILED: Failed to fetch Jupiter buy quote: Jupiter API error 500 Internal Server Error: "
       "accountnotfound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api_.answer(Route::Quote, FakeResponse::text(c.body, 500));
    quorvel::testing::LogCapture log;
    ::testing::internal::CaptureStdout();
    const runtime::Result<FeeCalculation> result = c.sell ? sell(fresh_mint(), 2.5, 1.0, 0.4) : buy(fresh_mint(), 1.0, 1.0);
    // Collected before the first ASSERT, which would leave the test on failure with the capture
    // still running.
    const std::vector<std::string> printed = swap::test::lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    // The printed line carries the cause without the pipeline prefix that the returned error has,
    // so the prefix is cut off the expected error.
    const std::string cause = c.error.substr(c.error.find("Failed to fetch"));
    const std::string line = std::string(c.sell ? "❌❌❌ [JUPITER-SELL-SIMULATION-ERROR]" : "❌❌❌ [JUPITER-SIMULATION-ERROR]") +
                             " simulate_swap_transaction FAILED: " + cause;
    // The same line goes both to standard output and to the log, and each is checked on its own.
    EXPECT_THAT(printed, Contains(line));
    EXPECT_THAT(messages(log, kFeesTarget), Contains(line));
    const FeeLookupCounts counts = FEE_STATS.read();
    // The counts are unsigned and cannot cancel out, so one sum of 0 covers all four after the
    // reset in SetUp.
    EXPECT_EQ(counts.helius_success_count + counts.helius_failure_count + counts.fallback_count +
                  counts.total_trades_calculated,
              0u);
    EXPECT_EQ(counts.fallback_total_fees_micro_sol, 0u);
  }
}

}  // namespace
}  // namespace quorvel::fees
