// The fee diagnostics and the trade-fee preview against the swap API fake
// and the fake RPC provider, with the App's pool on a real database file or
// on a scripted read worker.
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "cache/token_cache.hpp"
#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "fees/debug_fees.hpp"
#include "fees/expect_breakdown.hpp"
#include "fees/quick_fee_test.hpp"
#include "fees/swap_simulation_fixture.hpp"
#include "fees/trading_fees.hpp"
#include "support/db_files.hpp"
#include "support/operation_channels.hpp"

namespace quorvel::commands {
namespace {

using fakes::FakeResponse;
using fakes::RpcAnswer;
using nlohmann::json;
using records::FeeBreakdown;
using fees::SOL_MINT;
using swap::test::expect_breakdown;
using swap::test::quote_answer;
using swap::test::Route;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The two flat fees of the estimates, in SOL. Together they are 0.000055, so an estimated trade of
// 1 SOL costs 0.005 platform + 0.000055 = 0.005055, the total that recurs in the tests below. A
// simulated trade carries a smaller priority fee and comes to 0.005015 instead, which is how the
// tests tell the two paths apart.
constexpr double kP = 0.00005;
constexpr double kN = 0.000005;
constexpr const char* kTradingFees = "quorvel_v2_lib::commands::trading_fees";
// quick_fee_test takes no mint from its caller, so a scripted quote has to name this one.
// QuickTestOnTheEstimate pins it through the outputMint of the request.
constexpr const char* kQuickMint = "11111111111111111111111111111112";
// 0.5 SOL at 0.000001 is 500000 tokens, worth 0.495 SOL at 99 %.
const FeeBreakdown kHalfSolAtMicroPrice{0.0, 0.495, 0.002475, kP, kN, 0.005, 0.00253, 0.49247, 0.00000098494};

// nlohmann's default object keeps its keys sorted, so the lists compared with this result must be
// in byte order, not in the order the report is built. An underscore sorts before a lowercase
// letter, which puts dynamic_fee_stats ahead of dynamic_fees.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// As the front end receives it: non-finite numbers are null there.
json written(const json& report) { return json::parse(report.dump()); }

// A read worker of the App's pool that answers the stored settings and the
// token record from the test's script, counting the settings reads and
// noting whether the App's lock was held when the record was asked for.
class ScriptedReads {
 public:
  // The script is filled in and the pool is built in the body, after the members exist, because
  // the pool needs the senders of both channels. An empty optional is passed on as the reply and
  // stands for a missing row.
  ScriptedReads(std::optional<config::GlobalTradingConfig> config, std::optional<records::TokenData> token)
      : state_(std::make_shared<State>()) {
    state_->config = std::move(config);
    state_->token = std::move(token);
    pool = std::make_shared<database::DatabasePool>(writes_.sender(), reads_.sender());
  }
  // Drops this object's pool and the App that publish() gave a second reference to, before the
  // members are destroyed. Since pool is declared first it would otherwise go last, after the
  // channels its senders belong to. A test that publishes this pool therefore has no App left once
  // the object leaves its scope.
  ~ScriptedReads() {
    pool.reset();
    app_access::clear_global_app();
  }

  // Counts the requests for the settings, not the successful replies, so a script without a
  // configuration is counted too.
  int config_reads() const { return state_->config_reads; }
  bool lock_held_for_token() const { return state_->lock_held_for_token; }

  std::shared_ptr<database::DatabasePool> pool;

 private:
  // Shared between the test and the worker's handler. The two observations are atomic because the
  // handler writes them while serving a read and the test reads them afterwards.
  struct State {
    std::optional<config::GlobalTradingConfig> config;
    std::optional<records::TokenData> token;
    std::atomic<int> config_reads = 0;
    std::atomic<bool> lock_held_for_token = false;
  };
  // Must stay declared before reads_: members are initialised in declaration order, and the
  // handler's capture copies this pointer.
  std::shared_ptr<State> state_;
  database::testing::HeldOperations writes_;
  // The handler holds its own reference to the state, so it does not depend on this object's
  // address. It knows two kinds of read and leaves other operations without a reply, so code that
  // starts to use another read needs a branch here.
  database::testing::OperationWorker reads_{[state = state_](database::DbOperation& operation) {
    if (auto* read = std::get_if<database::op::GetGlobalTradingConfig>(&operation)) {
      ++state->config_reads;
      (void)read->reply.send(state->config);
    } else if (auto* token = std::get_if<database::op::GetLiveTokenDataByMint>(&operation)) {
      const std::optional<app_access::SharedApp> app = app_access::get_global_app();
      // The handler runs while the caller is still waiting for the reply. A try_lock that fails at
      // this moment means that the App's lock is taken during the database read. Without a
      // published App the note stays false.
      state->lock_held_for_token = app && !(*app)->try_lock();
      (void)token->reply.send(state->token);
    }
  }};
};

// Sets the price alone. The other fields keep their defaults, which is enough for a sell preview.
records::TokenData token_at(double price) {
  records::TokenData token;
  token.current_price = price;
  return token;
}

// A token of 6 decimals: a sell quote's amount is the tokens × 10^6.
class FeeReportsTest : public swap::test::SwapSimulationFixture {
 protected:
  // Starts without an App, so a test that wants one has to publish it. The tests of the missing
  // application rely on this.
  void SetUp() override {
    SwapSimulationFixture::SetUp();
    app_access::clear_global_app();
    answer_decimals(6);
  }
  void TearDown() override {
    // The token cache is not part of the fixture object, so the prices a test put there are taken
    // out again by mint. Otherwise they could outlive the test and be preferred to a stored price.
    for (const std::string& mint : cached_mints_) runtime::block_on(cache::remove_cached_token(mint));
    app_access::clear_global_app();
    SwapSimulationFixture::TearDown();
  }

  // The radar's record of `mint` in the token cache, at `price`.
  void cache_price(const std::string& mint, double price) {
    records::TokenData token = token_at(price);
    token.mint = mint;
    runtime::block_on(cache::insert_cached_token(mint, std::move(token)));
    // Remembered so that TearDown can remove the entry.
    cached_mints_.push_back(mint);
  }

  // Replaces the published App with a fresh one that has nothing but its pool set. A null pool is
  // accepted and gives an App without a database.
  static void publish(std::shared_ptr<database::DatabasePool> pool) {
    app::App app;
    app.db_pool = std::move(pool);
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }
  // A real file with a configuration row of slippage 5 % and the metadata
  // row of `mint`.
  void publish_database(const std::string& mint) {
    // The pool and the direct connection below work on this one file. The metadata row is inserted
    // last, because its table has to exist by then. The ASSERT macros leave this helper but not
    // the calling test, so after a failed setup the test body still runs on.
    const std::string path = database::testing::fresh_db_path();
    auto pool = database::DatabasePool::create(path);
    ASSERT_TRUE(pool.ok()) << pool.error();
    config::GlobalTradingConfig config;
    config.priority_fee_sol = kP;
    config.network_fee_sol = kN;
    // Differs from the 1 % of the previews on purpose: were the stored value used, the quote would
    // ask for 500 basis points instead of 100.
    config.slippage_percentage = 5.0;
    auto db = database::Database::open(path);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db->save_global_trading_config(config).ok());
    database::testing::raw_connection(path).exec(
        "INSERT INTO tokens_metadata (mint, symbol, name, uri, fetched_at) VALUES ('" + mint + "', 'TOK', 'Token', '', 1000)");
    publish(std::make_shared<database::DatabasePool>(std::move(pool).value()));
  }

  void quote_buy(const std::string& mint) {
    // 1 SOL is 1000000000 lamports, and 2500000 units at 6 decimals are 2.5 tokens. A simulated
    // buy on this quote therefore has an effective price of 1 / 2.5 = 0.4 SOL.
    api_.answer(Route::Quote, FakeResponse::json(quote_answer(SOL_MINT, mint, "1000000000", "2500000", "0.5")));
  }
  void quote_sell(const std::string& mint) {
    // The other direction: 2.5 tokens go in and 1.5 SOL come out. These amounts differ widely from
    // the 0.5 SOL the sell tests ask for, so a result taken from the quote would stand out.
    api_.answer(Route::Quote, FakeResponse::json(quote_answer(mint, SOL_MINT, "2500000", "1500000000", "0.4")));
  }
  // Fails the pipeline at its first step with an HTTP 500, so the caller has to fall back on its
  // own estimate.
  void refuse_quotes() { api_.answer(Route::Quote, FakeResponse::text("boom", 500)); }
  void account_missing() {
    // The RPC call itself succeeds and the error sits inside its result. Unlike a refused quote
    // this does not fail the calculation, which answers with an estimate that has no swap details.
    provider_.answer("simulateTransaction", RpcAnswer::result({{"value", {{"err", "AccountNotFound"}}}}));
  }
  // In the order of the requests, so that a test can tell the first simulation from the second by
  // its slippage.
  std::vector<std::string> quote_queries() const {
    std::vector<std::string> out;
    for (const auto& request : api_.requests(Route::Quote)) out.push_back(request.query);
    return out;
  }

  static runtime::Result<FeeBreakdown> preview(const std::string& mint, double sol, bool is_buy) {
    return runtime::block_on(fees::calculate_trade_fees_with_jupiter(mint, sol, is_buy));
  }

 private:
  std::vector<std::string> cached_mints_;
};

// ---- debug_fee_calculations

TEST_F(FeeReportsTest, DebugReportOfAFailedSimulation) {
  // With no simulation the helius part is null, while the other parts of the report are still
  // filled in.
  refuse_quotes();
  quorvel::testing::LogCapture log;
  const json report = runtime::block_on(fees::debug_fee_calculations("So1Mint", 1.0, 0.000001));
  EXPECT_EQ(keys(report), (std::vector<std::string>{"config_used", "dynamic_fee_stats", "dynamic_fees",
                                                    "fallback_calculation", "helius_calculation",
                                                    "manual_calculation", "test_parameters"}));
  EXPECT_TRUE(report["helius_calculation"].is_null());
  EXPECT_EQ(report["test_parameters"],
            (json{{"mint", "So1Mint"}, {"amount_sol", 1.0}, {"token_price", 0.000001}, {"slippage_pct", 1.0}}));
  // No App is published here, so these are the values used without a stored configuration.
  EXPECT_EQ(report["config_used"],
            (json{{"priority_fee_sol", kP}, {"network_fee_sol", kN}, {"slippage_percentage", 1.0}}));
  EXPECT_EQ(report["dynamic_fees"], (json{{"priority_fee_sol", kP}, {"network_fee_sol", kN}, {"source", "fallback"}}));

  const json& fallback = report["fallback_calculation"];
  EXPECT_EQ(keys(fallback), (std::vector<std::string>{"effective_price", "fee_percentage", "gross_amount_sol",
                                                      "net_amount_sol", "network_fee_sol", "priority_fee_sol",
                                                      "quorvel_platform_fee_sol", "slippage_impact_sol",
                                                      "total_fees_sol"}));
  EXPECT_EQ(fallback["gross_amount_sol"], 1.0);
  EXPECT_DOUBLE_EQ(fallback["quorvel_platform_fee_sol"].get<double>(), 0.005);
  // 0.005 platform + 0.00005 priority + 0.000005 network.
  EXPECT_DOUBLE_EQ(fallback["total_fees_sol"].get<double>(), 0.005055);
  EXPECT_DOUBLE_EQ(fallback["net_amount_sol"].get<double>(), 0.994945);
  // 1 % of the net amount 0.994945, not of the whole SOL.
  EXPECT_DOUBLE_EQ(fallback["slippage_impact_sol"].get<double>(), 0.00994945);
  // The fees are added to the cost: 1.005055 SOL for the 1000000 tokens that 1 SOL buys at
  // 0.000001.
  EXPECT_DOUBLE_EQ(fallback["effective_price"].get<double>(), 0.000001005055);
  EXPECT_DOUBLE_EQ(fallback["fee_percentage"].get<double>(), 0.5055);

  const json& manual = report["manual_calculation"];
  EXPECT_DOUBLE_EQ(manual["total_fees_sol"].get<double>(), 0.005055);
  EXPECT_DOUBLE_EQ(manual["expected_fee_percentage"].get<double>(), 0.5055);
  EXPECT_EQ(manual["pump_api_percentage"], 0.5);
  // The names of the counters are checked here, not their values.
  EXPECT_EQ(keys(report["dynamic_fee_stats"]),
            (std::vector<std::string>{"avg_priority_fee_sol", "cache_hits", "last_priority_fee",
                                      "priority_fee_failures", "priority_fee_requests", "priority_fee_successes"}));

  const std::vector<std::string> lines = messages(log, "quorvel_v2_lib::commands::debug_fees");
  // Fatal, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "🔍 [DEBUG-FEES] Testing fee calculations for 1 SOL");
  EXPECT_THAT(lines[1], StartsWith("⚠️ Helius simulation failed: ❌ SIMULATION PIPELINE FAILED: "));
}

TEST_F(FeeReportsTest, DebugReportOfASimulationAndOfItsEstimate) {
  const std::string mint = fresh_mint();
  // The quote sets the effective price of the simulated part. The token price 0.001 passed to the
  // report does not show up in it.
  quote_buy(mint);
  quorvel::testing::LogCapture log;
  const json simulated = runtime::block_on(fees::debug_fee_calculations(mint, 1.0, 0.001))["helius_calculation"];
  EXPECT_FALSE(simulated.contains("input_amount_sol"));
  // 0.005 platform + 0.00001 priority + 0.000005 network, so the priority fee is the simulated one
  // and not kP.
  EXPECT_DOUBLE_EQ(simulated["total_fees_sol"].get<double>(), 0.005015);
  EXPECT_DOUBLE_EQ(simulated["fee_percentage"].get<double>(), 0.5015);
  EXPECT_EQ(simulated["effective_price"], 0.4);
  EXPECT_EQ(simulated["swap_details"]["transaction_base64"], transaction_);
  EXPECT_THAT(messages(log, "quorvel_v2_lib::commands::debug_fees"),
              ::testing::Contains("✅ Helius simulation fees calculated successfully"));

  // The calculation's own estimate carries no simulation.
  account_missing();
  // The helius part is an object this time, not null as after a refused quote. Its missing swap
  // details, the total of 0.005055 and the price 0 mark it as an estimate.
  const json estimated = runtime::block_on(fees::debug_fee_calculations(fresh_mint(), 1.0, 0.001))["helius_calculation"];
  EXPECT_TRUE(estimated["swap_details"].is_null());
  EXPECT_DOUBLE_EQ(estimated["total_fees_sol"].get<double>(), 0.005055);
  EXPECT_EQ(estimated["effective_price"], 0.0);
}

TEST_F(FeeReportsTest, DebugReportOfNothingGuardsItsPercentages) {
  refuse_quotes();
  // The amount 0 makes a percentage of the amount a division by zero. The fallback part answers 0
  // for it. The manual part divides 0.000055 by 0, and that infinity turns into null once the
  // report is written as JSON, hence the round trip through written().
  const json report = written(runtime::block_on(fees::debug_fee_calculations(fresh_mint(), 0.0, 0.001)));
  EXPECT_EQ(report["fallback_calculation"]["fee_percentage"], 0.0);
  EXPECT_EQ(report["fallback_calculation"]["effective_price"], 0.0);
  EXPECT_TRUE(report["manual_calculation"]["expected_fee_percentage"].is_null());

  // A price of 0 gives no number of tokens to spread the cost over, so the effective price is 0
  // although 2 SOL are spent.
  const json unpriced = runtime::block_on(fees::debug_fee_calculations(fresh_mint(), 2.0, 0.0));
  EXPECT_EQ(unpriced["fallback_calculation"]["effective_price"], 0.0);
}

// ---- calculate_trade_fees_with_jupiter

TEST_F(FeeReportsTest, AFailedBuyIsEstimatedAtOnePercentAndNoPrice) {
  const std::string mint = fresh_mint();
  // Gives the preview both an App and a token row, so that the missing price in the result cannot
  // come from a missing record.
  publish_database(mint);
  refuse_quotes();
  quorvel::testing::LogCapture log;
  const runtime::Result<FeeBreakdown> fees = preview(mint, 1.0, true);
  ASSERT_TRUE(fees.ok()) << fees.error();
  // The stored 5 % changes nothing.
  expect_breakdown(*fees, {1.0, 1.0, 0.005, kP, kN, 0.00994945, 0.005055, 0.994945, 0.0});
  // 100 basis points are 1 %. Exactly one quote is asked for, so a failed simulation is not tried
  // again.
  EXPECT_THAT(quote_queries(), ElementsAre(::testing::EndsWith("&slippageBps=100")));
  EXPECT_THAT(messages(log, kTradingFees),
              ElementsAre(StartsWith("⚠️ Helius simulation failed, using fallback: ❌ SIMULATION PIPELINE FAILED: ")));
}

TEST_F(FeeReportsTest, ABuyNeedsNoApplicationNorTokenRecord) {
  const std::string mint = fresh_mint();
  // No App is published, yet the buy succeeds, because its amount is already in SOL and needs no
  // token price.
  quote_buy(mint);
  const runtime::Result<FeeBreakdown> simulated = preview(mint, 1.0, true);
  ASSERT_TRUE(simulated.ok()) << simulated.error();
  EXPECT_DOUBLE_EQ(simulated->total_fees_sol, 0.005015);

  // A mint the swap client refuses is estimated without a request.
  api_.clear_requests();
  const runtime::Result<FeeBreakdown> refused = preview("not a mint", 1.0, true);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_DOUBLE_EQ(refused->total_fees_sol, 0.005055);
  EXPECT_TRUE(api_.requests(Route::Quote).empty());
}

TEST_F(FeeReportsTest, ASellNeedsTheApplicationAndTheTokenRecord) {
  const std::string mint = fresh_mint();
  // A sell has to turn SOL into tokens and needs a price for that, so unlike a buy it answers with
  // an error and not with an estimate.
  const runtime::Result<FeeBreakdown> early = preview(mint, 1.0, false);
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error(), "Application not initialized");

  // The row belongs to another mint: the database works, but the lookup finds nothing.
  publish_database(fresh_mint());
  const runtime::Result<FeeBreakdown> unknown = preview(mint, 1.0, false);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Token not found in database");

  // A missing pool and a pool whose workers are gone give the same message as an unknown mint, so
  // a caller cannot tell these cases apart by the text.
  publish(nullptr);
  EXPECT_EQ(preview(mint, 1.0, false).error(), "Token not found in database") << "no pool";

  publish(std::make_shared<database::DatabasePool>(database::testing::pool_without_workers()));
  EXPECT_EQ(preview(mint, 1.0, false).error(), "Token not found in database") << "pool error";
  // The refusals above come before the swap API is asked.
  EXPECT_TRUE(api_.requests(Route::Quote).empty());
}

TEST_F(FeeReportsTest, ASellWithNoPriceAboveZeroIsRefusedBeforeAnyRequest) {
  // The stored record's price is the placeholder 0.
  const std::string stored = fresh_mint();
  publish_database(stored);
  refuse_quotes();
  EXPECT_EQ(preview(stored, 0.5, false).error(), "Token price not available");

  // The scripted worker supplies prices that publish_database does not store. The number that is
  // not a number matters because its comparisons are false: a check for "at or below 0" would let
  // it pass, while a check for "above 0" refuses it.
  struct Case {
    const char* name;
    double stored;
    std::optional<double> cached;
  };
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"stored price not a number", kNaN, std::nullopt},
      {"stored price below 0", -0.000001, std::nullopt},
      {"cached price 0", 0.0, 0.0},
      {"cached price not a number", 0.0, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new mint for each case keeps a price cached in one round from being found in the next.
    const std::string mint = fresh_mint();
    // Lives for one round, and its destructor also takes the published App away.
    const ScriptedReads reads(std::nullopt, token_at(c.stored));
    publish(reads.pool);
    if (c.cached) cache_price(mint, *c.cached);
    const runtime::Result<FeeBreakdown> fees = preview(mint, 0.5, false);
    ASSERT_FALSE(fees.ok());
    EXPECT_EQ(fees.error(), "Token price not available");
  }
  EXPECT_TRUE(api_.requests(Route::Quote).empty());
}

TEST_F(FeeReportsTest, ASellIsPricedAtTheCachedPriceBeforeTheStoredOne) {
  // The stored 0 shows that a cached price is enough by itself. The stored 0.000002 shows which
  // one wins: it would make 250000 tokens of 0.5 SOL and a quote amount of 250000000000.
  for (const double stored : {0.0, 0.000002}) {
    SCOPED_TRACE(stored);
    const std::string mint = fresh_mint();
    const ScriptedReads reads(std::nullopt, token_at(stored));
    publish(reads.pool);
    cache_price(mint, 0.000001);
    refuse_quotes();
    // Drops the request of the round before, since ElementsAre expects a single query.
    api_.clear_requests();
    const runtime::Result<FeeBreakdown> fees = preview(mint, 0.5, false);
    ASSERT_TRUE(fees.ok()) << fees.error();
    EXPECT_THAT(quote_queries(), ElementsAre(HasSubstr("&amount=500000000000&")));
    expect_breakdown(*fees, kHalfSolAtMicroPrice);
  }
}

TEST_F(FeeReportsTest, TheSellQuotientReachesTheQuoteAndTheEstimates) {
  struct Case {
    const char* name;
    bool missing_account;
  };
  // Both ways to an estimate must end in the same figures. In the first the pipeline fails at the
  // quote, in the second the quote is answered and the simulation reports a missing account.
  for (const Case& c : {Case{"failed simulation", false}, Case{"missing account, at the stored price", true}}) {
    SCOPED_TRACE(c.name);
    const std::string mint = fresh_mint();
    const ScriptedReads reads(std::nullopt, token_at(0.000001));
    publish(reads.pool);
    if (c.missing_account) {
      // The answered quote promises 1.5 SOL, but the expected gross stays 0.495, so the estimate
      // follows the stored price.
      quote_sell(mint);
      account_missing();
    } else {
      refuse_quotes();
    }
    api_.clear_requests();
    const runtime::Result<FeeBreakdown> fees = preview(mint, 0.5, false);
    ASSERT_TRUE(fees.ok()) << fees.error();
    // The preview keeps the App locked while it waits for the token record.
    EXPECT_TRUE(reads.lock_held_for_token());
    // The tokens × 10^6.
    EXPECT_THAT(quote_queries(), ElementsAre(HasSubstr("&amount=500000000000&")));
    expect_breakdown(*fees, kHalfSolAtMicroPrice);
  }
}

// ---- test_jupiter_integration

TEST_F(FeeReportsTest, IntegrationReportOfTwoSimulatedBuys) {
  const std::string mint = fresh_mint();
  config::GlobalTradingConfig stored;
  stored.priority_fee_sol = kP;
  stored.network_fee_sol = kN;
  stored.slippage_percentage = 5.0;
  // The script has settings but no token, so the report of two buys has to manage without a token
  // record.
  const ScriptedReads reads(stored, std::nullopt);
  publish(reads.pool);
  quote_buy(mint);
  const json report = runtime::block_on(fees::test_jupiter_integration(mint, 1.0));
  EXPECT_EQ(keys(report), (std::vector<std::string>{"helius_fees", "jupiter_quote", "local_fees"}));
  // One read of the settings for each of the two simulations.
  EXPECT_EQ(reads.config_reads(), 2);
  // 2 % for the first buy and 20 % for the second. The stored 5 % would read 500.
  EXPECT_THAT(quote_queries(), ElementsAre(::testing::EndsWith("&slippageBps=200"),
                                           ::testing::EndsWith("&slippageBps=2000")));

  const json& quote = report["jupiter_quote"];
  EXPECT_EQ(keys(quote), (std::vector<std::string>{"input_amount_sol", "net_amount_sol", "network_fee_sol",
                                                   "platform_fee_sol", "priority_fee_sol", "success",
                                                   "swap_details", "total_fees_sol", "type"}));
  EXPECT_EQ(quote["success"], true);
  EXPECT_EQ(quote["type"], "buy");
  EXPECT_DOUBLE_EQ(quote["platform_fee_sol"].get<double>(), 0.005);
  EXPECT_TRUE(quote["swap_details"].is_object());

  const json& local = report["local_fees"];
  EXPECT_DOUBLE_EQ(local["quorvel_platform_fee_sol"].get<double>(), 0.005);
  EXPECT_DOUBLE_EQ(local["total_fees_sol"].get<double>(), 0.005055);
  // The local figures use the wide tolerance: 20 % of the net amount 0.994945.
  EXPECT_DOUBLE_EQ(local["slippage_impact_sol"].get<double>(), 0.198989);
  EXPECT_EQ(local["priority_fee_sol"], kP);
  // The local part takes the flat fees from the settings, so its total is 0.005055 even though the
  // simulations beside it succeeded.
  EXPECT_EQ(local["network_fee_sol"], kN);

  EXPECT_EQ(keys(report["helius_fees"]),
            (std::vector<std::string>{"network_fee_sol", "priority_fee_sol", "quorvel_platform_fee_sol",
                                      "slippage_impact_sol", "swap_details", "total_fees_sol"}));
  EXPECT_TRUE(report["helius_fees"]["swap_details"].is_object());
}

TEST_F(FeeReportsTest, IntegrationReportOfFailedBuys) {
  const std::string mint = fresh_mint();
  // No App is published in this test, and the report is still complete.
  refuse_quotes();
  quorvel::testing::LogCapture log;
  const json report = runtime::block_on(fees::test_jupiter_integration(mint, 1.0));
  const json& quote = report["jupiter_quote"];
  // A failed first buy is reported as an error without any figures, whereas the failed second buy
  // below is replaced by an estimate.
  EXPECT_EQ(keys(quote), (std::vector<std::string>{"error", "success"}));
  EXPECT_EQ(quote["success"], false);
  EXPECT_THAT(quote["error"].get<std::string>(), StartsWith("❌ SIMULATION PIPELINE FAILED: "));
  EXPECT_DOUBLE_EQ(report["local_fees"]["total_fees_sol"].get<double>(), 0.005055);
  // The estimate at 20 % of what is left after the fees.
  const json& wide = report["helius_fees"];
  EXPECT_TRUE(wide["swap_details"].is_null());
  EXPECT_DOUBLE_EQ(wide["slippage_impact_sol"].get<double>(), 0.198989);
  EXPECT_DOUBLE_EQ(wide["total_fees_sol"].get<double>(), 0.005055);
  const std::vector<std::string> lines = messages(log, kTradingFees);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], StartsWith("❌ HELIUS BUY SIMULATION FAILED: ❌ SIMULATION PIPELINE FAILED: "));
  EXPECT_THAT(lines[1], StartsWith("⚠️ Helius simulation failed in debug: "));

  // Only the second buy fails: the first keeps its simulation.
  api_.answer_in_turn(Route::Quote,
                      {FakeResponse::json(quote_answer(SOL_MINT, mint, "1000000000", "2500000", "0.5")),
                       FakeResponse::text("boom", 500)});
  const json mixed = runtime::block_on(fees::test_jupiter_integration(mint, 1.0));
  EXPECT_EQ(mixed["jupiter_quote"]["success"], true);
  EXPECT_TRUE(mixed["helius_fees"]["swap_details"].is_null());
}

// ---- quick_fee_test

TEST_F(FeeReportsTest, QuickTestOnTheEstimate) {
  refuse_quotes();
  quorvel::testing::LogCapture log;
  const json report = runtime::block_on(fees::quick_fee_test());
  EXPECT_EQ(keys(report), (std::vector<std::string>{"analysis", "dynamic_fees", "expected_calculation",
                                                    "helius_simulation", "test_scenario"}));
  // This compares doubles exactly, so the pump fee is spelled as the product comes out in binary,
  // not as 5e-8.
  EXPECT_EQ(report["test_scenario"], (json{{"amount_sol", 0.00001},
                                           {"token_price", 0.000001},
                                           {"expected_pump_fee_sol", 5.0000000000000004e-8},
                                           {"expected_pump_fee_percentage", 0.5}}));
  EXPECT_EQ(report["dynamic_fees"]["is_fallback"], true);
  // The flat fees do not shrink with the amount: 0.000055 is more than five times the 0.00001 SOL
  // traded.
  EXPECT_DOUBLE_EQ(report["dynamic_fees"]["total_dynamic"].get<double>(), 0.000055);
  const json& expected = report["expected_calculation"];
  EXPECT_DOUBLE_EQ(expected["baseline_total_sol"].get<double>(), 0.00005505);
  // 0.00005505 / 0.00001 × 100. The total is the flat 0.000055 plus the 0.5 % fee of 0.00000005.
  EXPECT_DOUBLE_EQ(expected["baseline_percentage"].get<double>(), 550.5);
  const json& simulation = report["helius_simulation"];
  EXPECT_DOUBLE_EQ(simulation["total_fees_sol"].get<double>(), 0.00005505);
  EXPECT_DOUBLE_EQ(simulation["fee_percentage"].get<double>(), 550.5);
  EXPECT_TRUE(simulation["swap_details"].is_null());
  EXPECT_FALSE(simulation.contains("effective_price"));
  // The estimate equals the baseline, so the difference is exactly 0. Fees of 550.5 % are not
  // called reasonable, and the fallback fees do not count as dynamic.
  EXPECT_EQ(report["analysis"], (json{{"fees_seem_reasonable", false},
                                      {"helius_vs_expected_diff", 0.0},
                                      {"using_dynamic_fees", false}}));
  // 0.00001 SOL is 10000 lamports.
  EXPECT_THAT(quote_queries(), ElementsAre(HasSubstr(std::string("outputMint=") + kQuickMint + "&amount=10000&")));
  const std::vector<std::string> lines = messages(log, "quorvel_v2_lib::commands::quick_fee_test");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "🔍 [QUICK-FEE-TEST] Testing corrected fee system...");
  // The text after this prefix comes from the failed pipeline, so the line is matched on its own
  // and the remaining three are compared in full.
  EXPECT_THAT(lines[1], StartsWith("⚠️ Helius simulation failed, using fallback: "));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"✅ [QUICK-FEE-TEST] Test completed", "💰 Total fees: 0.00005505 SOL (550.5%)",
                                      "🧮 Expected baseline: 0.00005505 SOL (550.5%)"}));
}

TEST_F(FeeReportsTest, QuickTestOnASimulation) {
  // The input amount matches the 10000 lamports that the quick test asks for.
  api_.answer(Route::Quote, FakeResponse::json(quote_answer(SOL_MINT, kQuickMint, "10000", "25", "0.5")));
  const json report = runtime::block_on(fees::quick_fee_test());
  const json& simulation = report["helius_simulation"];
  EXPECT_TRUE(simulation["swap_details"].is_object());
  // 0.00000005 platform, 0.00001 priority and 0.000005 network of 0.00001.
  EXPECT_DOUBLE_EQ(simulation["total_fees_sol"].get<double>(), 0.00001505);
  EXPECT_DOUBLE_EQ(simulation["fee_percentage"].get<double>(), 150.5);
  // The difference is signed, simulated minus expected. It is about -0.00004 here because the
  // simulated priority fee is the lower one.
  EXPECT_DOUBLE_EQ(report["analysis"]["helius_vs_expected_diff"].get<double>(), 0.00001505 - 0.00005505);
  // Cheaper than the baseline, but 150.5 % of the amount is still not reasonable.
  EXPECT_EQ(report["analysis"]["fees_seem_reasonable"], false);
}

}  // namespace
}  // namespace quorvel::commands
