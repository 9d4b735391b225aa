// The fee preview, quote and fee statistics commands as a page calls them:
// the frame's refusals, the preview's own estimate, the counters, and the
// quote's routing through the swap API fake and the fake RPC provider.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "commands/trade_account_commands.hpp"
#include "database/pool/database_pool.hpp"
#include "fees/expect_breakdown.hpp"
#include "fees/fee_preview.hpp"
#include "fees/fee_stats.hpp"
#include "fees/swap_simulation_fixture.hpp"
#include "runtime/runtime.hpp"
#include "support/command_call.hpp"
#include "support/db_files.hpp"
#include "trading/orders/swap_quote.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using records::FeeBreakdown;
using swap::test::expect_breakdown;
using ::testing::StartsWith;

// Together with kN this makes 0.000055, the whole fee of a sell at no price and the total in the
// stored-record preview further down.
constexpr double kP = 0.00005;
constexpr double kN = 0.000005;

using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// A json object keeps its keys sorted, so expected lists must be in alphabetical order, whatever
// order the command wrote them in.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(PreviewFallbackFees, BuyAndSellFromTheSettings) {
  struct Case {
    const char* name;
    bool buy;
    double amount, price;
    FeeBreakdown expected;
  };
  // Buying for 1 SOL: the platform takes 0.5 %, 0.005, and with kP and kN the fees are 0.005055.
  // That leaves 0.994945, of which 1 %, 0.00994945, is slippage, and the price rises to 0.000001 *
  // 1.005055. Selling: 0.5 % of 0.99 is 0.00495, the fees are 0.005005 and 0.984995 is left, over
  // 1000 tokens 0.000984995 each. Without a price a sale brings in nothing but still owes kP + kN,
  // so its net is negative and is not raised to zero.
  const std::vector<Case> cases = {
      {"buy", true, 1.0, 0.000001, {0.0, 1.0, 0.005, kP, kN, 0.00994945, 0.005055, 0.994945, 0.000001005055}},
      {"buy without a price", true, 1.0, 0.0, {0.0, 1.0, 0.005, kP, kN, 0.00994945, 0.005055, 0.994945, 0.0}},
      // 1 SOL at 0.001 is 1000 tokens; their 0.99 SOL pays the platform fee once.
      {"sell", false, 1.0, 0.001, {0.0, 0.99, 0.00495, kP, kN, 0.01, 0.005005, 0.984995, 0.000984995}},
      {"sell at no price", false, 1.0, 0.0, {0.0, 0.0, 0.0, kP, kN, 0.0, kP + kN, -(kP + kN), 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FeeBreakdown fees = fees::preview_fallback_fees(c.amount, c.price, c.buy, kP, kN);
    expect_breakdown(fees, c.expected);
    // Slippage is reported but is no part of the total: for the buy, 0.005 + 0.00005 + 0.000005
    // gives 0.005055, and the 0.00994945 stays out.
    EXPECT_DOUBLE_EQ(fees.total_fees_sol,
                     fees.quorvel_platform_fee_sol + fees.priority_fee_sol + fees.network_fee_sol);
  }
}

// The commands on a fresh database published as the App, with zero
// counters; nothing here reaches a fee look-up.
class TradeFeeCommandsTest : public ::testing::Test {
 protected:
  TradeFeeCommandsTest() { commands::add_trade_account_commands(dispatcher_); }

  // Resets before as well as after the test, because the published App and the fee counters belong
  // to the process and an earlier test may have changed them.
  void SetUp() override {
    reset();
    // Creation may fail, and the value may be taken only after the check; a fatal failure stops
    // SetUp and the test body does not run.
    auto pool = database::DatabasePool::create(path_);
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_ = std::make_shared<database::DatabasePool>(std::move(pool).value());
    app::App app;
    app.db_pool = pool_;
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }
  void TearDown() override { reset(); }
  // Shared by SetUp and TearDown so that both clear the same two globals.
  static void reset() {
    app_access::clear_global_app();
    fees::FEE_STATS.reset();
  }

  json call(const std::string& command, json args = json::object()) {
    return quorvel::testing::call_command(dispatcher_, command, std::move(args));
  }
  // Used where the order of the keys or the spelling of a number matters, such as 5e-6, since json
  // would sort the one and normalise the other.
  std::string text(const std::string& command, json args = json::object()) {
    return quorvel::testing::answer_text(dispatcher_, command, std::move(args));
  }

  // Declared before the dispatcher and the pool, so it exists before them and is destroyed after
  // them.
  runtime::ScopedRuntime runtime_;
  commands::Dispatcher dispatcher_{commands::spawn_on_runtime};
  // GoogleTest builds a new fixture object for each test, so each test works on a path of its own.
  const std::string path_ = database::testing::fresh_db_path();
  std::shared_ptr<database::DatabasePool> pool_;
};

TEST_F(TradeFeeCommandsTest, TheFrameRefusesBeforeAnyStep) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // Two wordings are told apart. A number of the right kind but out of range is an "invalid
  // value", as 256 is for a u8 (0 to 255) and -1 for a u32; a string or a fraction such as 25.5 is
  // an "invalid type". tokenPrice is checked in the same way as the other arguments.
  const Case cases[] = {
      {"calculate_trade_fees_with_jupiter", {{"mint", "M"}, {"amountSol", 1}, {"isBuy", true}, {"tokenDecimals", 256}},
       "invalid args `tokenDecimals` for command `calculate_trade_fees_with_jupiter`: invalid value: integer `256`, "
       "expected u8"},
      {"preview_trade_fees", {{"mint", "M"}, {"amountSol", "5"}, {"isBuy", true}},
       "invalid args `amountSol` for command `preview_trade_fees`: invalid type: string \"5\", expected f64"},
      {"get_jupiter_quote", {{"inputMint", trading::kSolMint}, {"outputMint", "M"}, {"amount", "1"}, {"slippageBps", 25.5}},
       "invalid args `slippageBps` for command `get_jupiter_quote`: invalid type: floating point `25.5`, expected u32"},
      {"get_jupiter_quote", {{"inputMint", trading::kSolMint}, {"outputMint", "M"}, {"amount", "1"}, {"slippageBps", -1}},
       "invalid args `slippageBps` for command `get_jupiter_quote`: invalid value: integer `-1`, expected u32"},
      {"debug_fee_calculations", {{"mint", "M"}, {"amountSol", 1}, {"tokenPrice", "0.1"}},
       "invalid args `tokenPrice` for command `debug_fee_calculations`: invalid type: string \"0.1\", expected f64"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), err(c.error)) << c.args.dump();
  // A calculation would have raised this counter, so zero shows that the refused calls did not get
  // that far.
  EXPECT_EQ(fees::FEE_STATS.read().total_trades_calculated, 0u);
}

TEST_F(TradeFeeCommandsTest, TheQuoteChecksThePairThenTheAmount) {
  struct Case {
    std::string input, output, amount;
    std::string error;
  };
  // The first row has both faults, a pair without SOL and an amount that is no number, and the
  // pair is what is reported. With SOL as input the text says "Invalid amount", with SOL as output
  // "Invalid token amount". The parser takes the string as it stands: a leading space or a decimal
  // comma is an error, and an empty string has a message of its own.
  const Case cases[] = {
      {"MintA", "MintB", "abc", "Unsupported token pair. Must involve SOL."},
      {trading::kSolMint, "MintB", "", "Invalid amount: cannot parse float from empty string"},
      {trading::kSolMint, "MintB", " 1", "Invalid amount: invalid float literal"},
      {trading::kSolMint, "MintB", "1,5", "Invalid amount: invalid float literal"},
      {"MintA", trading::kSolMint, "x1", "Invalid token amount: invalid float literal"},
      {"MintA", trading::kSolMint, "", "Invalid token amount: cannot parse float from empty string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("get_jupiter_quote",
                   {{"inputMint", c.input}, {"outputMint", c.output}, {"amount", c.amount}, {"slippageBps", 100}}),
              err(c.error))
        << c.amount;
  }
}

TEST_F(TradeFeeCommandsTest, APreviewWhoseCalculationFailsFallsBackToTheStoredRecord) {
  const json sell = {{"mint", "StoredMint"}, {"amountSol", 1.0}, {"isBuy", false}};
  // No metadata row exists yet, so the fallback has no record to estimate from and the command
  // fails instead of answering zeros.
  EXPECT_EQ(call("preview_trade_fees", sell), err("Token not found in database"));

  // The stored record carries no price: the body refuses, the estimate sells nothing.
  database::testing::raw_connection(path_).exec(
      "INSERT INTO tokens_metadata (mint, uri, fetched_at) VALUES ('StoredMint', 'ipfs://x', 5)");
  // The same figures as the "sell at no price" row of PreviewFallbackFees: nothing is sold, the
  // fees are 0.00005 + 0.000005 = 0.000055 and the net is minus that. Comparing text also fixes
  // the order of the fields and the way small numbers are written.
  EXPECT_EQ(text("preview_trade_fees", sell),
            R"({"input_amount_sol":0.0,"gross_amount_sol":0.0,"quorvel_platform_fee_sol":0.0,)"
            R"("priority_fee_sol":0.00005,"network_fee_sol":5e-6,"slippage_impact_sol":0.0,"total_fees_sol":0.000055,)"
            R"("net_amount_sol":-0.000055,"effective_price":0.0})");

  // The stored record still exists, but without a published App the command cannot reach the
  // database, so the fallback does not hide this error.
  app_access::clear_global_app();
  EXPECT_EQ(call("preview_trade_fees", sell), err("Application not initialized"));
}

TEST_F(TradeFeeCommandsTest, FeeStatisticsFromTheCounters) {
  // With nothing counted, the averages and the success rate are 0.0 and not the result of a
  // division by zero. json treats 0 and 0.0 as equal, so this comparison does not tell whole
  // numbers from fractions; the text check at the end does.
  EXPECT_EQ(call("get_simulation_fee_stats"),
            ok({{"helius_success_count", 0}, {"helius_failure_count", 0}, {"helius_total_fees_sol", 0.0},
                {"helius_avg_response_time_ms", 0.0}, {"fallback_count", 0}, {"fallback_total_fees_sol", 0.0},
                {"total_priority_fees_sol", 0.0}, {"avg_priority_fee_sol", 0.0}, {"total_network_fees_sol", 0.0},
                {"total_simulation_fees_sol", 0.0}, {"avg_simulation_fee_sol", 0.0}, {"total_trades_calculated", 0},
                {"total_fees_all_sources", 0.0}, {"helius_success_rate", 0.0}}));

  // Three simulations worth 20,000 millionths, one estimate worth 5,000.
  for (const double fee : {0.01, 0.005, 0.005}) fees::FEE_STATS.count_simulation(fee);
  // An estimate raises two counters, the failures and the fallbacks. The total is therefore 3 + 1
  // = 4, with the estimate counted once, and the success rate is 3 / 4, or 75 %.
  fees::FEE_STATS.count_estimate(0.005);
  // The unknown key `extra` is ignored although the command needs no arguments.
  const json answer = call("get_simulation_fee_stats", {{"extra", 1}}).at("ok");
  EXPECT_EQ(answer.at("helius_success_count"), 3);
  EXPECT_EQ(answer.at("helius_failure_count"), 1);
  EXPECT_EQ(answer.at("fallback_count"), 1);
  EXPECT_EQ(answer.at("total_trades_calculated"), 4);
  EXPECT_DOUBLE_EQ(answer.at("helius_total_fees_sol").get<double>(), 0.02);
  EXPECT_DOUBLE_EQ(answer.at("fallback_total_fees_sol").get<double>(), 0.005);
  // Both sources are added: 0.01 + 0.005 + 0.005 from simulations makes 0.02, and the estimate's
  // 0.005 brings it to 0.025.
  EXPECT_DOUBLE_EQ(answer.at("total_fees_all_sources").get<double>(), 0.025);
  EXPECT_DOUBLE_EQ(answer.at("helius_success_rate").get<double>(), 75.0);
  // count_simulation is given a fee and no duration, so the average time stays at zero even after
  // three successes.
  EXPECT_EQ(answer.at("helius_avg_response_time_ms"), 0.0);
  EXPECT_THAT(text("get_simulation_fee_stats"),
              StartsWith(R"({"helius_success_count":3,"helius_failure_count":1,"helius_total_fees_sol":0.02,)"
                         R"("helius_avg_response_time_ms":0.0,"fallback_count":1,)"));
}

// The quote and the preview against the fakes. The fee look-ups' statistics
// and caches are process-wide: each test runs in a process of its own.
class SwapQuoteRoutingTest : public swap::test::SwapSimulationFixture {
 protected:
  SwapQuoteRoutingTest() { commands::add_trade_account_commands(dispatcher_); }

  // Sends the amount as a string, just as a test writes it, so that the command's own parsing of
  // forms like "+1" and "inf" is exercised.
  json quote(const std::string& input, const std::string& output, const std::string& amount,
             std::uint32_t bps = 100) {
    return quorvel::testing::call_command(dispatcher_, "get_jupiter_quote",
                                 {{"inputMint", input}, {"outputMint", output}, {"amount", amount},
                                  {"slippageBps", bps}});
  }
  // Makes the swap API fake answer quotes with status 400. The request is still recorded, so a
  // test can see what was asked although the simulation then fails.
  void refuse_quotes() { api_.answer(swap::test::Route::Quote, fakes::FakeResponse::text("no route", 400)); }
  // Takes requests of the quote route alone, in the order recorded, so traffic on other routes
  // does not disturb the counts.
  std::vector<std::string> quote_queries() const {
    std::vector<std::string> queries;
    for (const auto& request : api_.requests(swap::test::Route::Quote)) queries.push_back(request.query);
    return queries;
  }

  commands::Dispatcher dispatcher_{commands::spawn_on_runtime};
};

TEST_F(SwapQuoteRoutingTest, ABuyOfTheOutputTokenAnswersItsSimulation) {
  const std::string mint = fresh_mint();
  answer_decimals(6);
  api_.answer(swap::test::Route::Quote,
              fakes::FakeResponse::json(swap::test::quote_answer(trading::kSolMint, mint, "500000000", "2500000", "0.5")));
  const json answer = quote(trading::kSolMint, mint, "0.5");
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const json& body = answer.at("ok");
  // The names are in sorted order because they were read back through json; the order in which the
  // command wrote them is not tested here.
  EXPECT_EQ(keys_of(body), (std::vector<std::string>{"breakdown", "input_amount", "swap_details", "type"}));
  EXPECT_EQ(body.at("type"), "buy");
  EXPECT_EQ(body.at("input_amount"), 0.5);
  EXPECT_TRUE(body.at("swap_details").is_object());
  EXPECT_EQ(keys_of(body.at("breakdown")),
            (std::vector<std::string>{"effective_price", "gross_amount_sol", "input_amount_sol", "net_amount_sol",
                                      "network_fee_sol", "priority_fee_sol", "quorvel_platform_fee_sol",
                                      "slippage_impact_sol", "total_fees_sol"}));
  // 0.5 SOL is sent as 500000000, at 1,000,000,000 lamports to the SOL, and the default 100 basis
  // points pass through unchanged. ElementsAre with one entry also means that exactly one quote
  // was requested.
  EXPECT_THAT(quote_queries(), ::testing::ElementsAre("inputMint=" + std::string(trading::kSolMint) + "&outputMint=" + mint +
                                                      "&amount=500000000&slippageBps=100"));
}

TEST_F(SwapQuoteRoutingTest, ThePairDecidesTheDirectionAndItsErrorText) {
  // Each quote fails, so the error prefix shows which simulation ran and the recorded query shows
  // the amount it worked out.
  refuse_quotes();
  const std::string mint = fresh_mint();
  answer_decimals(6);
  struct Case {
    std::string input, output, amount;
    const char* prefix;
    std::string quoted;  // the start of the quote's query
  };
  // The first two rows reach the same raw amount by different routes: "+1" SOL times 10^9, and
  // 1000 tokens times 10^6 for the six decimals answered above. In the last row both sides are
  // SOL, and it goes the way of a buy, so the input side decides first.
  const Case cases[] = {
      {trading::kSolMint, mint, "+1", "Helius simulation failed: ",
       "inputMint=" + std::string(trading::kSolMint) + "&outputMint=" + mint + "&amount=1000000000"},
      {mint, trading::kSolMint, "1000", "Helius sell simulation failed: ",
       "inputMint=" + mint + "&outputMint=" + std::string(trading::kSolMint) + "&amount=1000000000"},
      {trading::kSolMint, trading::kSolMint, "2", "Helius simulation failed: ",
       "inputMint=" + std::string(trading::kSolMint) + "&outputMint=" + std::string(trading::kSolMint) + "&amount=2000000000"},
  };
  for (const Case& c : cases) {
    // Without this the requests of earlier rows would still be listed, and the check for exactly
    // one quote would fail from the second row on.
    api_.clear_requests();
    const json answer = quote(c.input, c.output, c.amount);
    ASSERT_TRUE(answer.contains("err")) << answer.dump();
    EXPECT_THAT(answer.at("err").get<std::string>(), StartsWith(c.prefix)) << c.amount;
    ASSERT_EQ(quote_queries().size(), 1u) << c.amount;
    EXPECT_THAT(quote_queries()[0], StartsWith(c.quoted));
  }
  // An infinite amount parses; the simulation is what refuses it.
  const json infinite = quote(trading::kSolMint, mint, "inf");
  // The prefix is that of the buy simulation and not "Invalid amount", which is how the test knows
  // that "inf" got past the parser.
  ASSERT_TRUE(infinite.contains("err")) << infinite.dump();
  EXPECT_THAT(infinite.at("err").get<std::string>(), StartsWith("Helius simulation failed: "));
}

TEST_F(SwapQuoteRoutingTest, APreviewThatIsPricedAnswersTheCalculationUnchanged) {
  const std::string mint = fresh_mint();
  answer_decimals(6);
  api_.answer(swap::test::Route::Quote,
              fakes::FakeResponse::json(swap::test::quote_answer(trading::kSolMint, mint, "100000000", "2500000", "0.5")));
  const json args = {{"mint", mint}, {"amountSol", 0.1}, {"isBuy", true}};
  const std::string previewed = quorvel::testing::answer_text(dispatcher_, "preview_trade_fees", args);
  // The fallback estimate would begin with an input of 0.0, as the rows of PreviewFallbackFees do,
  // so the 0.1 here shows that the real calculation answered.
  EXPECT_THAT(previewed, StartsWith(R"({"input_amount_sol":0.1,"gross_amount_sol":)"));
  // Compares the raw text, so the order of fields and the spelling of numbers must agree too, not
  // just the values.
  EXPECT_EQ(previewed, quorvel::testing::answer_text(dispatcher_, "calculate_trade_fees_with_jupiter", args));
  // Passing 6 decimals outright gives the same answer as leaving them out, because 6 is also what
  // the fake provider reports.
  EXPECT_EQ(previewed, quorvel::testing::answer_text(dispatcher_, "calculate_trade_fees_with_jupiter",
                                            {{"mint", mint}, {"amountSol", 0.1}, {"isBuy", true}, {"tokenDecimals", 6}}));
}

}  // namespace
}  // namespace quorvel::commands
