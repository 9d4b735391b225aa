/*
 * Tests two commands: one reads the stored fee settings, the other runs the dynamic fee look-ups
 * and reports on them. The settings tests use a real database file, reached through the pool of
 * the globally published App. The report tests replace the network with the fake provider and
 * compare the report, the requests and the log lines. Both commands read process-wide state, so
 * each test has to put that state in place before it calls them.
 */
#include "fees/trading_fees.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "fees/dynamic_fees_fixture.hpp"
#include "runtime/runtime.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"

namespace quorvel::fees {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using config::TradingFees;

// 50000 and 5000 lamports. The dynamic look-ups fall back to the same pair, so these numbers
// appear again in the tests below.
const TradingFees kDefaults{0.00005, 0.000005, 1.0};

// get_fee_settings against a real database file through the pool. Each
// test begins and ends with no App published.
class FeeSettingsTest : public ::testing::Test {
 protected:
  // An App left published would answer in place of the default that a test expects, so it is
  // cleared before the test as well as after it.
  void SetUp() override {
    app_access::clear_global_app();
    auto pool = database::DatabasePool::create(path_);
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_ = std::make_shared<database::DatabasePool>(std::move(pool).value());
  }
  void TearDown() override { app_access::clear_global_app(); }

  // Replaces the whole published App. Passing a null pool is allowed and gives an App without a
  // database.
  static void publish(std::shared_ptr<database::DatabasePool> pool) {
    app::App app;
    app.db_pool = std::move(pool);
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }
  // Writes through a connection of its own and not through the pool, so a later read has to find
  // the row in the file.
  void store(const TradingFees& fees) {
    config::GlobalTradingConfig config;
    config.priority_fee_sol = fees.priority_fee_sol;
    config.network_fee_sol = fees.network_fee_sol;
    config.slippage_percentage = fees.slippage_percentage;
    auto db = database::Database::open(path_);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db->save_global_trading_config(config).ok());
  }
  // Answered without a log line.
  static TradingFees settings() {
    // A fallback to the defaults must be silent too, so the log is checked on each read and not
    // just on the good ones.
    quorvel::testing::LogCapture log;
    const TradingFees fees = runtime::block_on(get_fee_settings());
    EXPECT_THAT(log.messages("quorvel_v2_lib::commands::trading_fees"), ::testing::IsEmpty());
    return fees;
  }

  // Declared before pool_, so the pool is destroyed while the runtime still exists.
  runtime::ScopedRuntime runtime_;
  const std::string path_ = database::testing::fresh_db_path();
  std::shared_ptr<database::DatabasePool> pool_;
};

// Zeros and negative values come back unchanged: reading neither clamps them nor takes them for
// missing.
TEST_F(FeeSettingsTest, TheStoredRowIsAnsweredAsItIsOnEveryCall) {
  publish(pool_);
  // Each call reads again: a later row is answered at once.
  for (const TradingFees& stored :
       {TradingFees{0.0001, 0.00001, 5.0}, TradingFees{0.0, 0.0, 0.0}, TradingFees{-0.001, -1.0, -3.5}}) {
    store(stored);
    EXPECT_EQ(settings(), stored);
  }
}

// Four different reasons to have no row all give the same defaults and no error: no App, no row,
// no pool and a pool that cannot answer.
TEST_F(FeeSettingsTest, TheDefaultsWhereNothingCanBeRead) {
  EXPECT_EQ(settings(), kDefaults) << "no App";

  // Stores values unlike the defaults and then deletes them, so the table exists but is empty, and
  // a stale read would be noticed.
  store({0.0001, 0.00001, 5.0});
  database::testing::raw_connection(path_).exec("DELETE FROM global_trading_config");
  publish(pool_);
  EXPECT_EQ(settings(), kDefaults) << "no row";

  publish(nullptr);
  EXPECT_EQ(settings(), kDefaults) << "no pool";

  // A pool whose workers are gone answers "Database pool disconnected".
  publish(std::make_shared<database::DatabasePool>(database::testing::pool_without_workers()));
  EXPECT_EQ(settings(), kDefaults) << "pool error";
}

// The fee system test against the fake provider, which stands for the RPC
// endpoint and Helius' mainnet base. The look-ups' statistics and cache are
// process-wide: each test runs in a process of its own.
class DynamicFeeSystemTest : public fees::DynamicFeesTest {
 protected:
  static runtime::Result<json> run() { return runtime::block_on(test_dynamic_fee_system()); }
  // Lists the keys in the order the object yields them, which is sorted and not the order in which
  // the tests were run.
  static std::vector<std::string> keys(const json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
  }
};

// A missing URL is the one condition here that fails the whole command. Failures of single
// look-ups are put into the report instead.
TEST_F(DynamicFeeSystemTest, WithoutTheUrlNothingIsAsked) {
  use_rpc_url(std::nullopt);
  const runtime::Result<json> report = run();
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "HELIUS_RPC_URL not configured in environment");
  EXPECT_TRUE(provider_.calls().empty());
}

// Four look-ups are made: priority, network, then both again for the combined figures. An estimate
// of 600000 becomes a fee of 120000 lamports, a fifth of it.
TEST_F(DynamicFeeSystemTest, ThreeLookUpsInTurnThenTheirStatistics) {
  provider_.answer("getPriorityFeeEstimate", RpcAnswer::result({{"priorityFeeEstimate", 600000}}));
  provider_.answer("getFeeForMessage", RpcAnswer::result({{"value", 10000}}));
  quorvel::testing::LogCapture log;
  logging::set_level(logging::Level::Debug);
  const runtime::Result<json> report = run();
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(keys(*report), (std::vector<std::string>{"combined_fees_test", "network_fee_test", "priority_fee_test",
                                                     "system_stats"}));
  EXPECT_EQ(report->at("priority_fee_test"), (json{{"success", true}, {"fee_sol", 0.00012}, {"fee_lamports", 120000}}));
  EXPECT_EQ(report->at("network_fee_test"), (json{{"success", true}, {"fee_sol", 0.00001}, {"fee_lamports", 10000}}));
  const json& combined = report->at("combined_fees_test");
  EXPECT_EQ(combined["success"], true);
  EXPECT_EQ(combined["priority_fee_sol"], 0.00012);
  EXPECT_EQ(combined["network_fee_sol"], 0.00001);
  EXPECT_DOUBLE_EQ(combined["total_dynamic_fees_sol"].get<double>(), 0.00013);
  // Savings are the fallback less the measured fee, so a dearer network gives a negative number:
  // 0.00005 - 0.00012 = -0.00007.
  EXPECT_DOUBLE_EQ(combined["vs_fallback"]["priority_savings_sol"].get<double>(), -0.00007);
  EXPECT_DOUBLE_EQ(combined["vs_fallback"]["network_savings_sol"].get<double>(), -0.000005);
  EXPECT_DOUBLE_EQ(combined["vs_fallback"]["total_savings_sol"].get<double>(), -0.000075);
  // The combined priority fee came from the cache that the first look-up filled.
  EXPECT_EQ(report->at("system_stats"), (json{{"total_requests", 3}, {"cache_hits", 1}, {"success_rate", 100.0}}));

  // Only the priority fee is cached. The network fee is asked for twice, which with the one
  // priority request makes the 3 requests counted above; the cache hit is counted apart.
  const std::vector<fakes::RpcCall> network = provider_.calls("getFeeForMessage");
  ASSERT_EQ(network.size(), 2u);
  EXPECT_EQ(network[0].params, json::array({""}));
  EXPECT_EQ(provider_.calls("getPriorityFeeEstimate").size(), 1u);
  // The whole list is compared with the level at Debug, so an extra line under this target would
  // fail the test.
  EXPECT_EQ(messages(log, "quorvel_v2_lib::commands::trading_fees"),
            (std::vector<std::string>{"🧪 TESTING DYNAMIC FEE SYSTEM", "✅ PRIORITY FEE SUCCESS: 0.00012 SOL",
                                      "✅ NETWORK FEE SUCCESS: 0.00001 SOL"}));
}

// The command itself still succeeds, and each failed look-up puts its error text into its own
// section.
TEST_F(DynamicFeeSystemTest, FailedLookUpsAreReportedAndTheFallbackPairNamed) {
  // A Helius URL without a key, and a network answer that is no JSON.
  use_rpc_url(provider_.url("/"));
  provider_.answer("getFeeForMessage", RpcAnswer::raw("<html>busy</html>"));
  quorvel::testing::LogCapture log;
  const runtime::Result<json> report = run();
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->at("priority_fee_test"),
            (json{{"success", false}, {"error", "No API key found in Helius RPC URL"}}));
  const json& network = report->at("network_fee_test");
  EXPECT_EQ(network["success"], false);
  EXPECT_THAT(network["error"].get<std::string>(), ::testing::StartsWith("Failed to parse Helius network fee JSON: "));
  // The combined step sees only two values, so it recognises failure by both being equal to their
  // fallbacks.
  EXPECT_EQ(report->at("combined_fees_test"), (json{{"success", false}, {"error", "API returned fallback values"}}));
  // Failed look-ups count as requests, and their fallbacks are not cached: the second priority
  // look-up is a fourth request and not a hit.
  EXPECT_EQ(report->at("system_stats"), (json{{"total_requests", 4}, {"cache_hits", 0}, {"success_rate", 0.0}}));
  const std::vector<std::string> lines = messages(log, "quorvel_v2_lib::commands::trading_fees");
  EXPECT_THAT(lines, ::testing::Contains("❌ PRIORITY FEE FAILED: No API key found in Helius RPC URL"));
  EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("❌ NETWORK FEE FAILED: Failed to parse Helius network fee JSON: ")));
}

// The combined result counts as failed only if both values are fallbacks; here the priority fee
// differs.
TEST_F(DynamicFeeSystemTest, APairWithOneFallbackValueIsMeasured) {
  // A refused network look-up answers its fallback, which counts as measured.
  provider_.answer("getPriorityFeeEstimate", RpcAnswer::result({{"priorityFeeEstimate", 500000}}));
  provider_.answer("getFeeForMessage", RpcAnswer::result({{"value", 1}}).with_status(500));
  const runtime::Result<json> report = run();
  ASSERT_TRUE(report.ok()) << report.error();
  // A refused status gives the fallback of 5000 lamports and reports success, unlike the
  // unreadable body in the test above, which is an error.
  EXPECT_EQ(report->at("network_fee_test"), (json{{"success", true}, {"fee_sol", 0.000005}, {"fee_lamports", 5000}}));
  const json& combined = report->at("combined_fees_test");
  EXPECT_EQ(combined["success"], true);
  // The estimate of 500000 gives 100000 lamports, or 0.0001 SOL, and the 0.000005 of the network
  // fallback is added to it.
  EXPECT_DOUBLE_EQ(combined["total_dynamic_fees_sol"].get<double>(), 0.000105);
  EXPECT_DOUBLE_EQ(combined["vs_fallback"]["priority_savings_sol"].get<double>(), -0.00005);
  // The fallback is compared with itself, so the saving is exactly zero and the total saving comes
  // from the priority fee alone.
  EXPECT_EQ(combined["vs_fallback"]["network_savings_sol"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(combined["vs_fallback"]["total_savings_sol"].get<double>(), -0.00005);
}

// A setting that is present passes the check which stops an absent one, so the report is produced
// and the look-ups deal with the URL themselves.
TEST_F(DynamicFeeSystemTest, AnEmptyUrlIsUsedAsItIs) {
  use_rpc_url("");
  const runtime::Result<json> report = run();
  ASSERT_TRUE(report.ok()) << report.error();
  // Not Helius' URL: the priority fee is the fallback, without a request.
  EXPECT_EQ(report->at("priority_fee_test")["fee_sol"], 0.00005);
  // The two look-ups differ on such a URL: priority answers its fallback, while network reports an
  // error. Neither reaches the provider.
  EXPECT_EQ(report->at("network_fee_test")["success"], false);
  EXPECT_TRUE(provider_.calls().empty());
}

}  // namespace
}  // namespace quorvel::fees
