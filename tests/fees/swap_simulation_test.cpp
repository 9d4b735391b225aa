// One swap priced through the swap API fake and the fake RPC provider: what
// each is asked, in which order, and what comes back.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "fees/dynamic_fees_fixture.hpp"
#include "fees/fee_stats.hpp"
#include "solana/base64.hpp"
#include "solana/transaction.hpp"
#include "swap_simulation_fixture.hpp"

namespace quorvel::fees {
namespace {

using fakes::FakeResponse;
using fakes::RpcAnswer;
using nlohmann::json;
using swap::test::quote_answer;
using swap::test::Route;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives one simulation to its end on the calling thread. A test sets the fakes' answers, calls
// run or buy, then checks both the result and the requests that the fakes recorded.
class SwapSimulationTest : public swap::test::SwapSimulationFixture {
 protected:
  // Neither mint is marked as the token: the calculator tells a buy from a sell by where the SOL
  // mint stands. The amount is in SOL for a buy and in tokens for a sell.
  runtime::Result<swap::SwapSimulationResult> run(std::string input, std::string output, double amount, std::uint32_t bps = 300) {
    return runtime::block_on(DynamicFeeCalculator().simulate_swap_transaction(std::move(input), std::move(output),
                                                                              amount, bps));
  }
  // A buy of a fresh token: 6 decimals, 2.5 tokens for `sol`.
  runtime::Result<swap::SwapSimulationResult> buy(double sol = 2.0) {
    // A new mint for each call keeps the decimals cache from answering with what an earlier test
    // stored.
    const std::string mint = fresh_mint();
    answer_decimals(6);
    // 2500000 base units at 6 decimals are 2.5 tokens. The quoted input stays at 2 SOL whatever
    // `sol` is, since the results are worked out from the amount passed to run.
    api_.answer(Route::Quote, FakeResponse::json(quote_answer(SOL_MINT, mint, "2000000000", "2500000", "0.5")));
    return run(std::string(SOL_MINT), mint, sol);
  }
};

// Follows a buy through all its steps. 0.1234567899 SOL is 123456789.9 lamports, which is cut to
// 123456789 and not rounded up, and a slippage of 70000 basis points is capped at 10000, which is
// 100 percent.
TEST_F(SwapSimulationTest, ABuyQuotesTruncatedLamportsAndPricesTheTokens) {
  const std::string mint = fresh_mint();
  answer_decimals(6);
  api_.answer(Route::Quote, FakeResponse::json(quote_answer(SOL_MINT, mint, "123456789", "2500000", "0.5")));
  // The counters are shared by the whole process, so only the difference across this one call can
  // be checked.
  const FeeLookupCounts before = FEE_STATS.read();
  ::testing::internal::CaptureStdout();
  const runtime::Result<swap::SwapSimulationResult> result = run(std::string(SOL_MINT), mint, 0.1234567899, 70000);
  // The capture is closed before the first assertion that can leave the test, so that a failed run
  // does not leave stdout redirected.
  const std::vector<std::string> printed = swap::test::lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_TRUE(result.ok()) << result.error();

  const std::vector<fakes::RecordedRequest> quotes = api_.requests(Route::Quote);
  ASSERT_EQ(quotes.size(), 1u);
  EXPECT_EQ(quotes[0].path, "/swap/v1/quote");
  EXPECT_EQ(quotes[0].query, "inputMint=" + std::string(SOL_MINT) + "&outputMint=" + mint +
                                 "&amount=123456789&slippageBps=10000");
  const std::vector<fakes::RecordedRequest> swaps = api_.requests(Route::Swap);
  ASSERT_EQ(swaps.size(), 1u);
  const json swap_body = swaps[0].json();
  EXPECT_EQ(swap_body["userPublicKey"], solana::to_base58(user_));
  // The quote is handed on to the build request inside quoteResponse, which ties the built
  // transaction to the price just quoted.
  EXPECT_EQ(swap_body["quoteResponse"]["outAmount"], "2500000");
  EXPECT_EQ(swap_body["wrapAndUnwrapSol"], true);

  // The provider gets the built transaction with a zero signature per signer.
  const std::vector<fakes::RpcCall> simulated = provider_.calls("simulateTransaction");
  ASSERT_EQ(simulated.size(), 1u);
  // Both transactions are decoded so that signatures and message can be compared apart: the
  // signatures are replaced by zeros, while the message must arrive unchanged.
  const solana::VersionedTransaction sent =
      solana::deserialize_transaction(solana::base64_decode(simulated[0].params[0].get<std::string>()).value()).value();
  const solana::VersionedTransaction built =
      solana::deserialize_transaction(solana::base64_decode(transaction_).value()).value();
  // Two entries because the fixture builds its transaction for two signers. The count has to match
  // the message for the transaction to be well formed.
  EXPECT_EQ(sent.signatures, std::vector<solana::Signature>(2, solana::Signature{}));
  EXPECT_EQ(sent.message, built.message);
  ASSERT_EQ(provider_.calls("getTokenSupply").size(), 1u);

  EXPECT_TRUE(result->success);
  // The result keeps the amount as the caller gave it, including the part of a lamport that the
  // quote request dropped.
  EXPECT_DOUBLE_EQ(result->input_amount_sol, 0.1234567899);
  EXPECT_DOUBLE_EQ(result->output_amount_tokens, 2.5);
  // Carries the SOL received by a sell, so a buy leaves it at zero.
  EXPECT_EQ(result->out_amount, 0.0);
  // SOL paid per token received, here about 0.0494.
  EXPECT_DOUBLE_EQ(result->effective_price, 0.1234567899 / 2.5);
  // The quote's impact is read as a percentage: "0.5" becomes 0.005 of the SOL amount.
  EXPECT_DOUBLE_EQ(result->slippage_impact_sol, 0.005 * 0.1234567899);
  // 15000 lamports divided by 1e9. The 10000 of priority and the 5000 of network fee below add up
  // to it.
  EXPECT_DOUBLE_EQ(result->total_fee_sol, 0.000015);
  EXPECT_DOUBLE_EQ(result->priority_fee_sol, 0.00001);
  EXPECT_DOUBLE_EQ(result->network_fee_sol, 0.000005);
  // The caller gets the transaction as the swap API built it, not the copy with zero signatures
  // that was simulated.
  EXPECT_EQ(result->transaction_base64, transaction_);
  EXPECT_THAT(result->simulation_logs, ElementsAre("Program A invoke [1]", "Program A success"));

  const FeeLookupCounts after = FEE_STATS.read();
  EXPECT_EQ(after.helius_success_count, before.helius_success_count + 1);
  EXPECT_EQ(after.total_trades_calculated, before.total_trades_calculated + 1);
  // This counter is in millionths of a SOL, so 15000 lamports add 15.
  EXPECT_EQ(after.helius_total_fees_micro_sol, before.helius_total_fees_micro_sol + 15);

  // The two lines show the slippage before and after the cap: the first prints the caller's 70000,
  // the second the 10000 that goes into the quote.
  EXPECT_THAT(printed, Contains("🔥🔥🔥 [SIMULATE_SWAP_TRANSACTION] FUNCTION CALLED - input: " + std::string(SOL_MINT) +
                                ", output: " + mint + ", amount: 0.1234567899, slippage: 70000"));
  EXPECT_THAT(printed, Contains("🔥🔥🔥 [BEFORE-JUPITER-CALL] Calling get_buy_quote with mint=" + mint +
                                ", amount=0.1234567899, slippage=10000"));
}

// The reverse direction: 2.5 tokens at 6 decimals are sent as 2500000 base units, and the quoted
// 1500000000 lamports come back as 1.5 SOL.
TEST_F(SwapSimulationTest, ASellQuotesRoundedBaseUnitsIntoSol) {
  const std::string mint = fresh_mint();
  answer_decimals(6);
  api_.answer(Route::Quote, FakeResponse::json(quote_answer(mint, SOL_MINT, "2500000", "1500000000", "0.4")));
  quorvel::testing::LogCapture log;
  // The output mint named does not matter for a sell.
  const runtime::Result<swap::SwapSimulationResult> result = run(mint, swap::test::mint_address(0x01), 2.5);
  ASSERT_TRUE(result.ok()) << result.error();
  const std::vector<fakes::RecordedRequest> quotes = api_.requests(Route::Quote);
  ASSERT_EQ(quotes.size(), 1u);
  // SOL is the output in the request although run was given another mint, which shows that the
  // sell path sets the output itself.
  EXPECT_EQ(quotes[0].query, "inputMint=" + mint + "&outputMint=" + std::string(SOL_MINT) +
                                 "&amount=2500000&slippageBps=300");
  // For a sell the SOL side is the output, so both SOL fields hold 1.5 and the token output stays
  // zero.
  EXPECT_DOUBLE_EQ(result->input_amount_sol, 1.5);
  EXPECT_DOUBLE_EQ(result->out_amount, 1.5);
  EXPECT_EQ(result->output_amount_tokens, 0.0);
  // The price stays in SOL per token in both directions: 1.5 SOL for 2.5 tokens is 0.6. The impact
  // below is 0.4 percent of the SOL received, which is 0.006.
  EXPECT_DOUBLE_EQ(result->effective_price, 0.6);
  EXPECT_DOUBLE_EQ(result->slippage_impact_sol, 0.004 * 1.5);
  EXPECT_THAT(messages(log), Contains("✅ [JUPITER-SIM] SELL simulation complete. Output 1.500000000, total fees "
                                      "0.000015000 SOL"));
}

// A sell needs the decimals to turn its amount into base units, so a failed look-up ends it before
// any quote. A buy is quoted in lamports and needs the decimals only to read the output, so a
// failed quote ends it before the look-up.
TEST_F(SwapSimulationTest, TheDecimalsAreReadBeforeASellQuoteAndAfterABuyQuote) {
  provider_.answer("getTokenSupply", RpcAnswer::raw("<html>busy</html>"));
  // The mint has to be new: with its decimals already cached the unusable answer would never be
  // asked for.
  const runtime::Result<swap::SwapSimulationResult> sell = run(fresh_mint(), std::string(SOL_MINT), 1.0);
  ASSERT_FALSE(sell.ok());
  EXPECT_THAT(sell.error(), StartsWith("Failed to parse token supply response: "));
  EXPECT_EQ(api_.request_count(), 0u);

  api_.answer(Route::Quote, FakeResponse::text("boom", 500));
  // Counted after the failed sell, which has already made its own look-up, so that only calls made
  // by the buy would show.
  const std::size_t supply_calls = provider_.calls("getTokenSupply").size();
  const runtime::Result<swap::SwapSimulationResult> bought = run(std::string(SOL_MINT), fresh_mint(), 1.0);
  ASSERT_FALSE(bought.ok());
  EXPECT_EQ(bought.error(), "Failed to fetch Jupiter buy quote: Jupiter API error 500 Internal Server Error: boom");
  EXPECT_EQ(provider_.calls("getTokenSupply").size(), supply_calls);
}

// Walks through the stages at which a simulation can end and checks the prefix that names the
// stage, that refused input sends nothing, and that the fee statistics stay as they were.
TEST_F(SwapSimulationTest, FailuresEndWithTheirTextAndCountNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool sell;
    double amount;
    std::string error;  // the whole text, or its start when it ends in ": "
    // True where the run must end before both the swap API and the RPC provider are asked for
    // anything.
    bool nothing_sent;
  };
  // Shared by all cases, so a look-up that succeeds in one case can leave its decimals cached for
  // the later ones.
  const std::string mint = fresh_mint();
  const auto quote = [&](int status) {
    api_.answer(Route::Quote, status == 200 ? FakeResponse::json(quote_answer(SOL_MINT, mint, "1", "2500000", "0"))
                                            : FakeResponse::text("no route", status));
  };
  // Order matters: the negative sell comes first, while the mint is still uncached, to show that
  // the amount is checked before the decimals are read. Negative zero is refused too, although it
  // compares equal to zero, so the check must look at the sign. In the too-many-units case 1e12
  // tokens at 9 decimals make 1e21 base units, beyond the 64-bit limit of about 1.8e19.
  const std::vector<Case> cases = {
      {"negative sell of an uncached mint", [] {}, true, -1.0, "Amount cannot be negative", true},
      {"negative", [] {}, false, -1.0, "Amount cannot be negative", true},
      {"negative zero", [] {}, false, -0.0, "Amount cannot be negative", true},
      {"no user key", [&] { config::EnvStore::remove(config::kSimulationUserPublicKeySetting); }, false, 1.0,
       "Failed to build Jupiter swap transaction: SIMULATION_USER_PUBLIC_KEY is not a valid address", true},
      {"user key no address", [&] { set(std::string(config::kSimulationUserPublicKeySetting).c_str(), "abc"); }, false,
       1.0, "Failed to build Jupiter swap transaction: SIMULATION_USER_PUBLIC_KEY is not a valid address", true},
      {"sell quote refused", [&] { quote(400); }, true, 1.0,
       "Failed to fetch Jupiter sell quote: Jupiter API error 400 Bad Request: no route", false},
      {"too many units", [&] { quote(200); }, true, 1e12,
       "Amount 1000000000000 exceeds maximum representable base units", false},
      {"build refused",
       [&] {
         // The quote has to succeed here, otherwise the run would end before it reaches the build
         // step under test.
         quote(200);
         api_.answer(Route::Swap, FakeResponse::text("bad quote", 422));
       },
       false, 1.0, "Failed to build Jupiter swap transaction: Jupiter swap API error 422 Unprocessable Entity: bad quote",
       false},
      {"build unparsable",
       [&] {
         quote(200);
         // Well-formed JSON but no object, so the failure comes from reading the answer and not
         // from its status.
         api_.answer(Route::Swap, FakeResponse::text("[]"));
       },
       false, 1.0, "Failed to build Jupiter swap transaction: Failed to parse Jupiter swap response: ", false},
      {"account missing",
       [&] {
         quote(200);
         // This error inside value ends the run. Other simulation errors do not, as a later test
         // shows.
         provider_.answer("simulateTransaction", RpcAnswer::result({{"value", {{"err", "AccountNotFound"}}}}));
       },
       false, 1.0, R"(SIMULATION_ACCOUNT_NOT_FOUND: "AccountNotFound")", false},
      {"unsignable",
       [&] {
         quote(200);
         // Four base64 characters hold just three bytes, too few for a transaction, so the run
         // fails when it is deserialised for signing.
         answer_swap({{"swapTransaction", "AAAA"}});
       },
       false, 1.0, "Failed to deserialize VersionedTransaction: ", false},
  };
  answer_decimals(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the previous case, such as a removed user key or a refused build, before this one
    // makes its own change.
    SetUp();
    c.arrange();
    // Clearing comes after arrange, so the API count starts at zero for the run. Calls to the
    // provider are not cleared and are compared with the earlier count instead.
    api_.clear_requests();
    const std::size_t rpc_calls = provider_.calls().size();
    const FeeLookupCounts before = FEE_STATS.read();
    const runtime::Result<swap::SwapSimulationResult> result =
        c.sell ? run(mint, std::string(SOL_MINT), c.amount) : run(std::string(SOL_MINT), mint, c.amount);
    ASSERT_FALSE(result.ok());
    // These errors end with the parser's own words, which the test leaves open, so only the part
    // before them is compared.
    if (c.error.ends_with(": ")) {
      EXPECT_THAT(result.error(), StartsWith(c.error));
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
    if (c.nothing_sent) {
      EXPECT_EQ(api_.request_count(), 0u);
      EXPECT_EQ(provider_.calls().size(), rpc_calls);
    }
    // A failed run must not count as a calculated trade or add to the fee total, or the averages
    // drawn from them would be skewed.
    const FeeLookupCounts after = FEE_STATS.read();
    EXPECT_EQ(after.helius_success_count, before.helius_success_count);
    EXPECT_EQ(after.total_trades_calculated, before.total_trades_calculated);
    EXPECT_EQ(after.helius_total_fees_micro_sol, before.helius_total_fees_micro_sol);
  }
}

// The address is checked within the quote step, which is why the error carries the quote's prefix
// although no request was made.
TEST_F(SwapSimulationTest, AMintThatIsNoAddressIsRefusedBeforeAnyRequest) {
  const runtime::Result<swap::SwapSimulationResult> result = run(std::string(SOL_MINT), "not-a-mint", 1.0);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Failed to fetch Jupiter buy quote: Invalid mint address");
  EXPECT_EQ(api_.request_count(), 0u);
  EXPECT_TRUE(provider_.calls().empty());
}

// The total is the simulated fee if that is a non-negative integer, else 5000 lamports. Priority
// is taken from the simulation, then from the build, then as what the total holds above 5000. The
// network fee is the remainder, never below zero.
TEST_F(SwapSimulationTest, FeesComeFromTheSimulationThenTheBuild) {
  struct Case {
    const char* name;
    json simulation;
    // What the swap API reports in its build answer; without a value the key is left out
    // altogether.
    std::optional<std::uint64_t> build_priority;
    double total, priority, network;
  };
  // In the first case the simulation's 10000 wins over the build's 777. With a fee of 6000 and a
  // priority of 9000 the remainder stops at 0. In the last case both simulated numbers are
  // negative and ignored, so the build's 100 is taken from the default 5000 and leaves 4900.
  const std::vector<Case> cases = {
      {"both given", {{"fee", 15000}, {"prioritizationFee", 10000}}, 777, 0.000015, 0.00001, 0.000005},
      {"none", json::object(), std::nullopt, 0.000005, 0, 0.000005},
      {"null value", json(), std::nullopt, 0.000005, 0, 0.000005},
      {"build's priority", {{"fee", 20000}}, 12000, 0.00002, 0.000012, 0.000008},
      {"above the base fee", {{"fee", 20000}}, std::nullopt, 0.00002, 0.000015, 0.000005},
      {"priority above fee", {{"fee", 6000}, {"prioritizationFee", 9000}}, std::nullopt, 0.000006, 0.000009, 0},
      {"fractional fee", {{"fee", 7500.0}}, std::nullopt, 0.000005, 0, 0.000005},
      {"negative fee", {{"fee", -1}, {"prioritizationFee", -3}}, 100, 0.000005, 0.0000001, 0.0000049},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer_swap(c.build_priority ? json{{"prioritizationFeeLamports", *c.build_priority}} : json::object());
    provider_.answer("simulateTransaction", RpcAnswer::result({{"value", c.simulation}}));
    const runtime::Result<swap::SwapSimulationResult> result = buy();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_DOUBLE_EQ(result->total_fee_sol, c.total);
    EXPECT_DOUBLE_EQ(result->priority_fee_sol, c.priority);
    EXPECT_DOUBLE_EQ(result->network_fee_sol, c.network);
    // None of these simulations carries logs, and a missing list reads as an empty one.
    EXPECT_TRUE(result->simulation_logs.empty());
  }
}

// Neither an error that the swap API reports about its own simulation nor an ordinary simulation
// error from the provider stops the run; the fees are still worked out.
TEST_F(SwapSimulationTest, OtherSimulationFailuresAndTheApisOwnAreOnlyRecorded) {
  answer_swap({{"simulationError", {{"errorCode", "X"}, {"error", "failed"}}}});
  // An err in a result without value is not looked at either.
  provider_.answer("simulateTransaction", RpcAnswer::result({{"err", "AccountNotFound"}, {"fee", 10000}}));
  quorvel::testing::LogCapture log;
  const runtime::Result<swap::SwapSimulationResult> result = buy();
  ASSERT_TRUE(result.ok()) << result.error();
  // Without a value object the fee is read from the result itself: 10000 lamports.
  EXPECT_DOUBLE_EQ(result->total_fee_sol, 0.00001);
  EXPECT_THAT(messages(log), Contains("⚠️ [JUPITER-SIM] Failed, proceeding with Helius simulation"));

  // Here the error does sit inside value, but it is an instruction failure and not a missing
  // account, so the buy still succeeds.
  provider_.answer("simulateTransaction",
                   RpcAnswer::result({{"value", {{"err", {{"InstructionError", {0, "Custom"}}}}, {"fee", 5000}}}}));
  EXPECT_TRUE(buy().ok());
}

// 0.5 percent of 2 SOL is an impact of 0.01, and 2 SOL for 2.5 tokens is a price of 0.8.
TEST_F(SwapSimulationTest, ImpactAndPriceFollowTheQuote) {
  const runtime::Result<swap::SwapSimulationResult> result = buy(2.0);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_DOUBLE_EQ(result->slippage_impact_sol, 0.01);
  EXPECT_DOUBLE_EQ(result->effective_price, 0.8);

  const std::string mint = fresh_mint();
  // No tokens out would mean a division by zero, so the price is given as 0. An impact that is not
  // a number counts as 0 instead of failing the run.
  api_.answer(Route::Quote, FakeResponse::json(quote_answer(SOL_MINT, mint, "1", "0", "n/a")));
  const runtime::Result<swap::SwapSimulationResult> nothing_out = run(std::string(SOL_MINT), mint, 2.0);
  ASSERT_TRUE(nothing_out.ok()) << nothing_out.error();
  EXPECT_EQ(nothing_out->effective_price, 0.0);
  EXPECT_EQ(nothing_out->slippage_impact_sol, 0.0);

  const std::string token = fresh_mint();
  api_.answer(Route::Quote, FakeResponse::json(quote_answer(token, SOL_MINT, "0", "5", "1")));
  // Plain zero is accepted where negative zero is refused. The token amount is the divisor in a
  // sell, so the price is again 0.
  const runtime::Result<swap::SwapSimulationResult> sold_nothing = run(token, std::string(SOL_MINT), 0.0);
  ASSERT_TRUE(sold_nothing.ok()) << sold_nothing.error();
  EXPECT_EQ(sold_nothing->effective_price, 0.0);
}

// Compares the whole dump, so renamed keys and changed number forms show up. The JSON library
// keeps object keys sorted and writes small values such as 0.000005 as 5e-06.
TEST_F(SwapSimulationTest, TheResultsJsonFormListsItsKeysSorted) {
  const runtime::Result<swap::SwapSimulationResult> result = buy(2.0);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->to_json().dump(),
            R"({"effective_price":0.8,"input_amount_sol":2.0,"network_fee_sol":5e-06,"out_amount":0.0,)"
            R"("output_amount_tokens":2.5,"priority_fee_sol":1e-05,"simulation_logs":["Program A invoke [1]",)"
            R"("Program A success"],"slippage_impact_sol":0.01,"success":true,"total_fee_sol":1.5e-05,)"
            R"("transaction_base64":")" +
                transaction_ + R"("})");
  // A result that never got a transaction says null, not an empty string.
  swap::SwapSimulationResult empty;
  EXPECT_TRUE(empty.to_json()["transaction_base64"].is_null());
}

}  // namespace
}  // namespace quorvel::fees
