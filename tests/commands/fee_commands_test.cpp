// The fee commands as a page calls them: settings on a real quorvel.db, the
// arithmetic on them, the counters, and the look-ups against the fake RPC
// provider.
#include "commands/fee_commands.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "config/env_store.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "fees/dynamic_fees_fixture.hpp"
#include "fees/fee_stats.hpp"
#include "runtime/runtime.hpp"
#include "support/command_call.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::commands {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;

using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// The fee commands on a fresh database published as the App and as the
// process's pool. Each test begins and ends with no App, zero counters and
// no HELIUS_RPC_URL.
class FeeCommandsTest : public ::testing::Test {
 protected:
  FeeCommandsTest() { add_fee_commands(dispatcher_); }

  // reset() comes first so that state left by an earlier test in the same process cannot reach
  // this one. The pool is then published twice, through the App and as the process's pool, because
  // the commands differ in which of them they use.
  void SetUp() override {
    reset();
    auto pool = database::DatabasePool::create(path_);
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_ = std::make_shared<database::DatabasePool>(std::move(pool).value());
    database::set_database_pool(*pool_);
    app::App app;
    app.db_pool = pool_;
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }
  void TearDown() override { reset(); }

  json call(const std::string& command, json args = json::object()) {
    return quorvel::testing::call_command(dispatcher_, command, std::move(args));
  }
  void sql(const std::string& statements) const { database::testing::raw_connection(path_).exec(statements); }
  // std::to_string writes six decimals, so 0.00005 goes in as 0.000050 but a fee below 0.0000005
  // would be stored as zero. The UPDATE has no WHERE and changes whatever rows the table holds.
  void store_fees(double priority, double network, double slippage) const {
    sql("UPDATE global_trading_config SET priority_fee_sol = " + std::to_string(priority) +
        ", network_fee_sol = " + std::to_string(network) + ", slippage_percentage = " + std::to_string(slippage));
  }
  // Reads through the pool, not through a command. When the read fails or the table is empty, the
  // test is marked failed and a default record comes back, so the caller can go on without
  // dereferencing an empty result.
  config::GlobalTradingConfig stored_config() const {
    const auto stored = runtime::block_on(pool_->get_global_trading_config());
    EXPECT_TRUE(stored.ok() && stored->has_value());
    return stored.ok() && stored->has_value() ? **stored : config::GlobalTradingConfig{};
  }
  // at() throws on a missing key, so an answer holding an error ends the test with an exception
  // instead of a made-up number.
  static double number(const json& answer, const char* key) { return answer.at("ok").at(key).get<double>(); }

  static void reset() {
    app_access::clear_global_app();
    database::clear_database_pool();
    fees::FEE_STATS.reset();
    config::EnvStore::remove("HELIUS_RPC_URL");
  }

  // The runtime is declared before the dispatcher that spawns onto it, and is therefore destroyed
  // after it.
  runtime::ScopedRuntime runtime_;
  commands::Dispatcher dispatcher_{commands::spawn_on_runtime};
  const std::string path_ = database::testing::fresh_db_path();
  std::shared_ptr<database::DatabasePool> pool_;
};

TEST_F(FeeCommandsTest, TheFeeSettingsAreSavedIntoTheStoredConfiguration) {
  // The defaults before the App, in the record's own order.
  app_access::clear_global_app();
  // With no App the command answers with the defaults instead of an error, unlike the save near
  // the end of this test.
  EXPECT_EQ(call("get_trading_fees_config"),
            ok({{"priority_fee_sol", 0.00005}, {"network_fee_sol", 0.000005}, {"slippage_percentage", 1.0}}));
  // nlohmann::json sorts object keys and compares without regard to order, so the member order can
  // be seen only in the answer's text.
  EXPECT_THAT(quorvel::testing::answer_text(dispatcher_, "get_trading_fees_config"),
              ::testing::StartsWith(R"({"priority_fee_sol":)"));
  app::App app;
  app.db_pool = pool_;
  app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));

  // Unchecked, and the configuration's other fields kept.
  sql("UPDATE global_trading_config SET trading_mode = 'real', buy_amount_sol = 0.3");
  // A negative slippage goes in and comes back unchanged, which shows that no range check stands
  // between the caller and the table.
  const json fees{{"priority_fee_sol", 0.0001}, {"network_fee_sol", 0.00001}, {"slippage_percentage", -2.5}};
  EXPECT_EQ(call("save_trading_fees_config", {{"config", fees}}), ok(nullptr));
  EXPECT_EQ(call("get_trading_fees_config"), ok(fees));
  config::GlobalTradingConfig expected = stored_config();
  EXPECT_EQ(expected.trading_mode, "real");
  EXPECT_EQ(expected.buy_amount_sol, 0.3);

  // An empty table starts from the default configuration.
  sql("DELETE FROM global_trading_config");
  EXPECT_EQ(call("save_trading_fees_config", {{"config", fees}}), ok(nullptr));
  expected = config::GlobalTradingConfig{};
  expected.priority_fee_sol = 0.0001;
  expected.network_fee_sol = 0.00001;
  expected.slippage_percentage = -2.5;
  EXPECT_EQ(stored_config(), expected);

  // slippage_percentage is missing, so reading the argument fails and the stored record stays as
  // it was.
  const json incomplete{{"priority_fee_sol", 0.0001}, {"network_fee_sol", 0.000005}};
  EXPECT_THAT(call("save_trading_fees_config", {{"config", incomplete}}).value("err", ""),
              ::testing::StartsWith("invalid args `config` for command `save_trading_fees_config`: "));
  EXPECT_EQ(stored_config(), expected);

  // Before start-up nothing is stored, and that is not reported as success.
  app_access::clear_global_app();
  EXPECT_EQ(call("save_trading_fees_config", {{"config", fees}}), err("App not initialized"));

  app::App gone;
  // A save reads the stored configuration first to keep its other fields, so with no worker behind
  // the pool it is the read that fails and gives the message.
  gone.db_pool = std::make_shared<database::DatabasePool>(database::testing::pool_without_workers());
  app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(gone)));
  EXPECT_EQ(call("save_trading_fees_config", {{"config", fees}}),
            err("Failed to get config: Database pool disconnected"));
}

// A zero amount or a zero price gives an effective price of 0 where a division would have no
// answer, while the fixed fees still apply and make the net amount -0.000055.
TEST_F(FeeCommandsTest, TradeFeesFromTheSettingsAlone) {
  struct Case {
    const char* name;
    json args;
    json expected;  // the members checked
  };
  // The defaults are 0.00005 + 0.000005 = 0.000055 SOL of fixed fees and 1 % slippage, with a
  // platform fee of 0.5 % of the gross amount. Buying 1 SOL costs 0.005 + 0.000055 = 0.005055,
  // leaving 0.994945 net; slippage is 1 % of that net, and the price is 1.005055 SOL over 1000
  // tokens. A sell takes slippage off first: gross 0.99, platform fee 0.00495, net 0.984995, over
  // the same 1000 tokens. Its slippage comes from the settings, so the 9 passed in has no effect.
  const std::vector<Case> cases = {
      {"a buy of 1 SOL", {{"amountSol", 1.0}, {"tokenPrice", 0.001}, {"isBuy", true}},
       {{"input_amount_sol", 1.0}, {"gross_amount_sol", 1.0}, {"quorvel_platform_fee_sol", 0.005},
        {"total_fees_sol", 0.005055}, {"net_amount_sol", 0.994945}, {"effective_price", 0.001005055},
        {"slippage_impact_sol", 0.00994945}}},
      {"a buy at 2 % slippage", {{"amountSol", 1.0}, {"tokenPrice", 0.001}, {"isBuy", true}, {"estimatedSlippage", 2}},
       {{"slippage_impact_sol", 0.0198989}}},
      {"a null slippage counts as none",
       {{"amountSol", 1.0}, {"tokenPrice", 0.001}, {"isBuy", true}, {"estimatedSlippage", nullptr}},
       {{"slippage_impact_sol", 0.00994945}}},
      {"a buy of nothing", {{"amountSol", 0.0}, {"tokenPrice", 0.001}, {"isBuy", true}},
       {{"net_amount_sol", -0.000055}, {"effective_price", 0.0}}},
      {"a sell of 1 SOL's tokens", {{"amountSol", 1.0}, {"tokenPrice", 0.001}, {"isBuy", false}, {"estimatedSlippage", 9}},
       {{"input_amount_sol", 0.0}, {"gross_amount_sol", 0.99}, {"quorvel_platform_fee_sol", 0.00495},
        {"total_fees_sol", 0.005005}, {"net_amount_sol", 0.984995}, {"slippage_impact_sol", 0.01},
        {"effective_price", 0.000984995}}},
      {"a sell at price 0", {{"amountSol", 1.0}, {"tokenPrice", 0.0}, {"isBuy", false}},
       {{"gross_amount_sol", 0.0}, {"quorvel_platform_fee_sol", 0.0}, {"net_amount_sol", -0.000055},
        {"effective_price", 0.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json answer = call("calculate_trade_fees", c.args);
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    for (const auto& [key, value] : c.expected.items()) {
      EXPECT_NEAR(number(answer, key.c_str()), value.get<double>(), 1e-15) << key;
    }
  }
  EXPECT_THAT(quorvel::testing::answer_text(dispatcher_, "calculate_trade_fees",
                                   {{"amountSol", 1.0}, {"tokenPrice", 0.001}, {"isBuy", true}}),
              ::testing::StartsWith(R"({"input_amount_sol":1.0,"gross_amount_sol":1.0,"quorvel_platform_fee_sol":)"));
  // A slippage given as text is refused, not converted, though leaving it out or passing null is
  // allowed.
  EXPECT_THAT(call("calculate_trade_fees", {{"amountSol", 1.0}, {"tokenPrice", 0.001}, {"isBuy", true},
                                            {"estimatedSlippage", "2"}})
                  .value("err", ""),
              ::testing::StartsWith("invalid args `estimatedSlippage` for command `calculate_trade_fees`: "));
  EXPECT_EQ(call("calculate_trade_fees", {{"amountSol", 1.0}, {"tokenPrice", 0.001}}),
            err("invalid args `isBuy` for command `calculate_trade_fees`: command calculate_trade_fees missing "
                "required key isBuy"));
}

TEST_F(FeeCommandsTest, BreakEvenAndMinimumBuy) {
  // Buying for 0.1 SOL at 0.000001 gives 100,000 tokens for 0.1 + 0.0005 + 0.000055 = 0.100555
  // SOL, or 0.00000100555 per token; multiplied by 1.01 twice, this is the expected
  // 0.000001025761555.
  const json breakeven = call("calculate_breakeven_price", {{"buyPrice", 0.000001}, {"buyAmountSol", 0.1}});
  ASSERT_TRUE(breakeven.contains("ok")) << breakeven.dump();
  EXPECT_NEAR(breakeven["ok"].get<double>(), 0.000001025761555, 1e-15);
  // A purchase of nothing has no break-even price, so the answer is null and not an error; a buy
  // price of 0 gives 0.
  EXPECT_EQ(call("calculate_breakeven_price", {{"buyPrice", 0.000001}, {"buyAmountSol", 0.0}}), ok(nullptr));
  EXPECT_EQ(call("calculate_breakeven_price", {{"buyPrice", 0.0}, {"buyAmountSol", 0.1}}), ok(0.0));

  // The desired amount is raised by the 0.5 % platform fee, the slippage and the fixed fees: 1 +
  // 0.005 + 0.01 + 0.000055 = 1.015055. This one is compared exactly, so adding the terms in
  // another order could change the last digit and fail.
  EXPECT_EQ(call("calculate_minimum_buy_amount", {{"desiredNetSol", 1.0}}), ok(1.0150549999999998));
  EXPECT_NEAR(call("calculate_minimum_buy_amount", {{"desiredNetSol", 0.5}})["ok"].get<double>(), 0.507555, 1e-15);
  EXPECT_NEAR(call("calculate_minimum_buy_amount", {{"desiredNetSol", 0.0}})["ok"].get<double>(), 0.000055, 1e-18);
  // The stored slippage is used at the next call: at 20 % the sum becomes 1 + 0.005 + 0.2 +
  // 0.000055 = 1.205055.
  store_fees(0.00005, 0.000005, 20.0);
  EXPECT_NEAR(call("calculate_minimum_buy_amount", {{"desiredNetSol", 1.0}})["ok"].get<double>(), 1.205055, 1e-15);
}

TEST_F(FeeCommandsTest, TheFeesInForceBesideTheFallbackOnes) {
  // The URL is required even though the figures below follow the stored settings.
  EXPECT_EQ(call("get_dynamic_fees"), err("HELIUS_RPC_URL not configured in environment"));
  ASSERT_TRUE(config::EnvStore::set("HELIUS_RPC_URL", "http://127.0.0.1:1/?api-key=K").ok());
  const json fallback{{"priority_fee_sol", 0.00005}, {"network_fee_sol", 0.000005},
                      {"total_fallback_fees_sol", 0.000055}};
  quorvel::testing::LogCapture log;
  // The stored defaults equal the fallback fees, 0.00005 and 0.000005, and the command reports
  // that match as a fallback, with success false inside an ok answer.
  EXPECT_EQ(call("get_dynamic_fees"), ok({{"success", false},
                                          {"error", "API returned fallback values"},
                                          {"fallback_used", true},
                                          {"fallback_fees", fallback}}));
  EXPECT_TRUE(log.contains("⚠️ DYNAMIC FEES - API returned fallback values"));

  // One changed fee is enough to count as dynamic. Savings are fallback minus dynamic, so the
  // dearer priority fee gives 0.00005 - 0.0001 = -0.00005, a negative saving, and the total fee is
  // 0.000105.
  store_fees(0.0001, 0.000005, 1.0);
  const json dynamic = call("get_dynamic_fees");
  ASSERT_TRUE(dynamic.contains("ok")) << dynamic.dump();
  EXPECT_EQ(dynamic["ok"]["success"], true);
  EXPECT_EQ(dynamic["ok"]["fallback_fees"], fallback);
  EXPECT_NEAR(dynamic["ok"]["dynamic_fees"]["total_dynamic_fees_sol"].get<double>(), 0.000105, 1e-18);
  EXPECT_NEAR(dynamic["ok"]["savings"]["priority_fee_savings_sol"].get<double>(), -0.00005, 1e-18);
  EXPECT_EQ(dynamic["ok"]["savings"]["network_fee_savings_sol"], 0.0);
  EXPECT_NEAR(dynamic["ok"]["savings"]["total_savings_sol"].get<double>(), -0.00005, 1e-18);
}

TEST_F(FeeCommandsTest, TheCalculationCountersAndTheirReset) {
  const json zero{{"avg_priority_fee_sol", 0.0},    {"fallback_count", 0},         {"fallback_total_fees_sol", 0.0},
                  {"helius_failure_count", 0},      {"helius_success_count", 0},   {"helius_success_rate", 0.0},
                  {"helius_total_fees_sol", 0.0},   {"simulation_mode", true},     {"total_fees_all_sources", 0.0},
                  {"total_network_fees_sol", 0.0},  {"total_priority_fees_sol", 0.0}, {"total_trades_calculated", 0}};
  EXPECT_EQ(call("get_fee_debug_stats"), ok(zero));

  // Three calculations of 0.25 + 0.25 and one estimate of 0.125 make 1.5 + 0.125 = 1.625 SOL, and
  // 3 successes out of 4 are 75 %. The amounts are powers of two, so the sums are exact and can be
  // compared with EXPECT_EQ.
  for (int i = 0; i < 3; ++i) fees::FEE_STATS.count_calculation(0.25, 0.25);
  // An estimate counts as a Helius failure and as a fallback at once.
  fees::FEE_STATS.count_estimate(0.125);
  const json counted = call("get_fee_debug_stats")["ok"];
  EXPECT_EQ(counted["helius_success_rate"], 75.0);
  EXPECT_EQ(counted["helius_success_count"], 3);
  EXPECT_EQ(counted["helius_failure_count"], 1);
  EXPECT_EQ(counted["fallback_count"], 1);
  EXPECT_EQ(counted["total_trades_calculated"], 4);
  EXPECT_EQ(counted["helius_total_fees_sol"], 1.5);
  EXPECT_EQ(counted["fallback_total_fees_sol"], 0.125);
  EXPECT_EQ(counted["total_fees_all_sources"], 1.625);

  for (int i = 0; i < 2; ++i) EXPECT_EQ(call("reset_fee_stats"), ok("Fee statistics reset successfully"));
  EXPECT_EQ(call("get_fee_debug_stats"), ok(zero));
}

TEST_F(FeeCommandsTest, TheRealFeesOfClosedTrades) {
  const json none{{"average_fee_pct", 0.0}, {"has_real_data", false},      {"total_buy_fees_sol", 0.0},
                  {"total_fees_sol", 0.0},  {"total_sell_fees_sol", 0.0}, {"total_trades", 0},
                  {"total_volume_sol", 0.0}, {"trades_with_data", 0}};
  // With no trades the averages are 0 instead of the result of a division by zero.
  EXPECT_EQ(call("get_quick_fee_stats"), ok(none));
  EXPECT_EQ(quorvel::testing::answer_text(dispatcher_, "get_real_fees_breakdown"),
            R"({"total_trades_with_jupiter_data":0,"total_trades":0,"total_buy_fees_sol":0.0,"total_sell_fees_sol":0.0,)"
            R"("total_fees_sol":0.0,"total_volume_sol":0.0,"average_buy_fee_pct":0.0,"average_sell_fee_pct":0.0,)"
            R"("fee_breakdown":[]})");

  // 0.8 % bought and 0.4 % sold of 0.5 SOL: the sale's 1,945,000 lamports
  // with the network and priority fees.
  const std::string buy = json{{"calculated_values", {{"helius_fee_sol", 0.004}}}}.dump();
  // The override values are given as SQL, hence the inner quotes around text. The sale gives
  // 500,000,000 - 498,055,000 = 1,945,000 lamports, or 0.001945 SOL, and the 0.000055 of fixed
  // fees brings it to 0.002.
  sql(quorvel::testing::insert_trade_sql(
      "A", {{"status", "'closed'"},
            {"amount_sol", "0.5"},
            {"buy_response_raw", "'" + buy + "'"},
            {"sell_response_raw",
             R"('{"details":{"execution":{"totalInputAmount":"500000000","inputAmountResult":"498055000"}}}')"}}));
  const json quick = call("get_quick_fee_stats");
  ASSERT_TRUE(quick.contains("ok")) << quick.dump();
  EXPECT_DOUBLE_EQ(number(quick, "average_fee_pct"), 0.6);
  EXPECT_EQ(quick["ok"]["has_real_data"], true);
  EXPECT_EQ(quick["ok"]["trades_with_data"], 1);
  EXPECT_EQ(quick["ok"]["total_trades"], 1);
  EXPECT_DOUBLE_EQ(number(quick, "total_fees_sol"), 0.006);
  const json breakdown = call("get_real_fees_breakdown");
  ASSERT_EQ(breakdown["ok"]["fee_breakdown"].size(), 1u);
  EXPECT_EQ(breakdown["ok"]["fee_breakdown"][0]["trade_id"], "A");

  // The App is still published, so these errors show that both commands depend on the process's
  // pool.
  database::clear_database_pool();
  EXPECT_EQ(call("get_quick_fee_stats"), err("Database not initialized"));
  EXPECT_EQ(call("get_real_fees_breakdown"), err("Database not initialized"));
}

// The look-up commands against the fake provider. The look-ups' statistics
// and cache are process-wide: each test runs in a process of its own.
class FeeLookupCommandsTest : public fees::DynamicFeesTest {
 protected:
  FeeLookupCommandsTest() { add_fee_commands(dispatcher_); }
  json call(const std::string& command) { return quorvel::testing::call_command(dispatcher_, command); }

  commands::Dispatcher dispatcher_{commands::spawn_on_runtime};
};

TEST_F(FeeLookupCommandsTest, TheApiTestCountsItsLookUpsInTheStatistics) {
  const json zero_calls{{"cache_hits", 0},           {"network_fee_failures", 0},  {"network_fee_requests", 0},
                        {"network_fee_successes", 0}, {"priority_fee_failures", 0}, {"priority_fee_requests", 0},
                        {"priority_fee_successes", 0}, {"total_requests", 0}};
  const json before = call("get_dynamic_fee_stats");
  ASSERT_TRUE(before.contains("ok")) << before.dump();
  EXPECT_EQ(before["ok"]["api_calls"], zero_calls);
  EXPECT_EQ(before["ok"]["performance"]["success_rate"], 0.0);

  // The estimate of 600000 must come out as 0.00012 SOL, and the message fee of 10000 lamports as
  // 0.00001 SOL.
  provider_.answer("getPriorityFeeEstimate", RpcAnswer::result({{"priorityFeeEstimate", 600000}}));
  provider_.answer("getFeeForMessage", RpcAnswer::result({{"value", 10000}}));
  // The command looks up the priority fee alone and then both fees together. The second priority
  // look-up is served from the cache, so the provider sees one estimate request.
  const json tested = call("test_dynamic_fee_api");
  ASSERT_TRUE(tested.contains("ok")) << tested.dump();
  EXPECT_EQ(tested["ok"]["priority_fee_test"],
            (json{{"priority_fee_sol", 0.00012}, {"source", "helius_api"}, {"success", true}}));
  EXPECT_EQ(tested["ok"]["combined_fees"], (json{{"network_fee_sol", 0.00001}, {"priority_fee_sol", 0.00012}}));
  const json& stats = tested["ok"]["api_stats"];
  EXPECT_EQ(stats["priority_fee_requests"], 1);
  EXPECT_EQ(stats["priority_fee_successes"], 1);
  EXPECT_EQ(stats["cache_hits"], 1) << "the combined look-up's priority fee came from the cache";
  EXPECT_EQ(stats["avg_priority_fee_sol"], 0.00012);
  EXPECT_EQ(provider_.calls("getPriorityFeeEstimate").size(), 1u);

  const json after = call("get_dynamic_fee_stats");
  // One priority and one network request; the cache hit is counted apart and leaves the total at
  // 2.
  EXPECT_EQ(after["ok"]["api_calls"]["total_requests"], 2);
  EXPECT_EQ(after["ok"]["api_calls"]["cache_hits"], 1);
  EXPECT_EQ(after["ok"]["performance"]["success_rate"], 100.0);
  EXPECT_EQ(after["ok"]["fees"]["last_network_fee"], 0.00001);

  // Look-ups have already been counted, but the command refuses to report them without a URL.
  use_rpc_url(std::nullopt);
  EXPECT_EQ(call("get_dynamic_fee_stats"), err("HELIUS_RPC_URL not configured in environment"));
}

// The API test turns the missing URL into a reported fallback inside an ok answer, whereas the
// system test gives an error.
TEST_F(FeeLookupCommandsTest, WithoutTheUrlTheApiTestReportsTheFallback) {
  use_rpc_url(std::nullopt);
  const json tested = call("test_dynamic_fee_api");
  ASSERT_TRUE(tested.contains("ok")) << tested.dump();
  EXPECT_EQ(tested["ok"]["priority_fee_test"],
            (json{{"error", "No API key found in Helius RPC URL"}, {"fallback_fee", 0.00005}, {"success", false}}));
  EXPECT_EQ(tested["ok"]["combined_fees"]["priority_fee_sol"], 0.00005);
  EXPECT_EQ(call("test_dynamic_fee_system"), err("HELIUS_RPC_URL not configured in environment"));
}

}  // namespace
}  // namespace quorvel::commands
