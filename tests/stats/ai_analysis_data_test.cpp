/*
 * Checks how closed trades become the JSON document for analysis, first for one trade and then for
 * the whole document. The fixture creates a database pool, and a test publishes it inside a global
 * app, which collect_ai_analysis_data reads; publishing therefore comes before collecting. Rows
 * are inserted through a separate raw connection to the same database. The wall clock is fixed at
 * kNow, which makes cutoffs and timestamps exact. Where a ReadRelay stands in front of the pool,
 * the test can refuse reads or list their labels.
 */
#include "stats/ai_analysis_data.hpp"

#include <memory>
#include <string>

#include <gmock/gmock.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "database/pool/database_pool.hpp"
#include "read_relay.hpp"
#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/db_files.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::stats {
namespace {

using nlohmann::json;

// Times are in milliseconds, so a day is 24 * 60 * 60 * 1000 = 86,400,000.
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

// Opening at time 0 makes closeDate equal to the duration in milliseconds; the default of 60,000
// is one minute.
records::TradeRecord closed_trade(double amount, double pnl) {
  records::TradeRecord t;
  t.id = "t";
  t.status = "closed";
  t.amountSOL = amount;
  t.pnl = pnl;
  t.openDate = 0;
  t.closeDate = 60'000;
  return t;
}

TEST(ClassifyTradeForAnalysis, CategoriesAtTheirBoundaries) {
  // A gain exactly on a limit stays in the lower class: 0.1 on 0.2 is 50 % and moderate, 50.0001 %
  // is high. A loss on a limit goes to the heavier class, so -10 % is already moderate. Durations
  // include their lower limit: 4 minutes is very short and 5 is short.
  struct Case {
    double amount;
    double pnl;
    std::int64_t minutes;
    const char* profit;
    const char* size;
    const char* duration;
  };
  const Case cases[] = {
      {0.05, 0.0, 5, "small_loss", "small", "short"},  // pnl 0 is neither win nor loss
      {0.2, 0.1, 30, "moderate_profit", "medium", "medium"},  // exactly 50 %
      {1.0, 0.1, 120, "small_profit", "large", "long"},       // exactly 10 %
      {1.0, -0.1, 480, "moderate_loss", "large", "very_long"},
      {1.0, -0.5, 4, "high_loss", "large", "very_short"},
      {1.0, 0.500001, 0, "high_profit", "large", "very_short"},
      {0.0, 1.0, 0, "small_loss", "small", "very_short"},  // nothing invested: 0 %
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.amount) + " " + std::to_string(c.pnl));
    records::TradeRecord t = closed_trade(c.amount, c.pnl);
    // Works as a duration because the trade opens at 0; 30 minutes become 1,800,000.
    t.closeDate = c.minutes * 60'000;
    const json e = classify_trade_for_analysis(t);
    EXPECT_EQ(e["profit_category"], c.profit);
    EXPECT_EQ(e["trade_size_category"], c.size);
    EXPECT_EQ(e["duration_category"], c.duration);
    // The flags follow the sign of pnl, not the category: the last case counts as a winner
    // although its 0 % puts it in small_loss.
    EXPECT_EQ(e["is_winner"], c.pnl > 0);
    EXPECT_EQ(e["is_loser"], c.pnl < 0);
  }
}

TEST(ClassifyTradeForAnalysis, MembersSnapshotsAndExitTriggers) {
  records::TradeRecord t = closed_trade(0.5, 0.25);
  t.id = "trade_1";
  t.mint = "MintA";
  t.auto_ = true;
  t.strategy = "rsi";
  t.buy_snapshot = R"({"score": 70})";
  t.sell_snapshot = R"({"score": 40} x)";
  t.buy_fees_breakdown = R"({"fee":1})";
  t.close_reason = "Hit STOP LOSS at -20%";
  // 90,000 ms are 1.5 minutes or 0.025 hours, the figures expected below.
  t.closeDate = 90'000;

  const json e = classify_trade_for_analysis(t);
  // An exact count, so adding or removing a member of the entry has to be reflected here.
  EXPECT_EQ(e.size(), 30u);
  EXPECT_EQ(e["pnl_percentage"], 50.0);
  EXPECT_EQ(e["duration_minutes"], 1.5);
  EXPECT_EQ(e["duration_hours"], 0.025);
  // The amount put in plus the profit: 0.5 + 0.25.
  EXPECT_EQ(e["sell_amount_sol"], 0.75);
  EXPECT_EQ(e["token_address"], "MintA");
  EXPECT_EQ(e["manual_exit"], false);
  EXPECT_EQ(e["buy_snapshot_parsed"], json({{"score", 70}}));
  // The stored text is passed on as it is even when it does not parse; just the parsed member
  // turns null.
  EXPECT_EQ(e["sell_snapshot"], R"({"score": 40} x)");
  EXPECT_TRUE(e["sell_snapshot_parsed"].is_null()) << "trailing characters";
  // The fee breakdown stays a string inside the JSON, hence the escaped quotes, and a missing one
  // is null.
  EXPECT_EQ(e["fees_breakdown"].dump(), R"({"buy_fees":"{\"fee\":1}","sell_fees":null})");
  EXPECT_EQ(e["stop_loss_triggered"], true);
  EXPECT_EQ(e["take_profit_triggered"], false);

  struct Trigger {
    std::optional<std::string> reason;
    // Null means that the trade gets no step at all.
    const char* step_status;
    bool stop_loss;
    bool take_profit;
  };
  const Trigger triggers[] = {
      {"Take Profit Completed", nullptr, false, true},
      {"🎯 STRATEGY EXIT: momentum", "executed", false, true},
      {"🎯 STRATEGY EXIT: momentum", "pending", false, false},
      {std::nullopt, nullptr, false, false},
  };
  for (const auto& c : triggers) {
    records::TradeRecord u = closed_trade(1.0, 0.1);
    u.close_reason = c.reason;
    if (c.step_status) u.steps.push_back(records::TradeStep{.status = c.step_status});
    const json entry = classify_trade_for_analysis(u);
    EXPECT_EQ(entry["stop_loss_triggered"], c.stop_loss);
    EXPECT_EQ(entry["take_profit_triggered"], c.take_profit);
    // The trade names no strategy and is not automatic, so the entry falls back to "manual" and
    // reports a manual exit.
    EXPECT_EQ(entry["strategy"], "manual");
    EXPECT_EQ(entry["manual_exit"], true);
    EXPECT_TRUE(entry["close_date"].is_number_integer());
  }
}

class AiAnalysisData : public ::testing::Test {
 protected:
  void SetUp() override {
    // The app is process-wide, so one left by an earlier test must go before this test starts.
    app_access::clear_global_app();
    path_ = database::testing::fresh_db_path();
    auto pool = database::DatabasePool::create(path_);
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_ = std::make_shared<database::DatabasePool>(std::move(pool).value());
  }
  void TearDown() override { app_access::clear_global_app(); }

  // Wraps the pool in an app behind an async mutex and makes it the global one. The shared pointer
  // is returned so that a test can hold the lock itself.
  app_access::SharedApp publish(std::shared_ptr<database::DatabasePool> pool) {
    app::App app;
    app.db_pool = std::move(pool);
    auto shared = std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app));
    app_access::set_global_app(shared);
    return shared;
  }
  void sql(const std::string& statements) { database::testing::raw_connection(path_).exec(statements); }
  // Column values are SQL text, so a string needs its own quotes, as in "'closed'", while a number
  // is written bare.
  void insert(const std::string& id, const quorvel::testing::Columns& columns) {
    sql(quorvel::testing::insert_trade_sql(id, columns));
  }
  void save_strategy(const std::string& name, json custom) {
    config::StrategyParameters p;
    p.entry_threshold = 0.7;
    p.custom_params = std::move(custom);
    ASSERT_TRUE(runtime::block_on(pool_->save_strategy_config(name, p)).ok());
  }
  json collect(std::uint32_t days) {
    // EXPECT is used because ASSERT can't leave a function that returns a value; on failure the
    // caller gets a null document.
    const runtime::Result<std::string> text = runtime::block_on(collect_ai_analysis_data(days));
    EXPECT_TRUE(text.ok()) << text.error();
    return text.ok() ? json::parse(text.value()) : json();
  }
  std::vector<std::string> ids(const json& document) {
    std::vector<std::string> out;
    for (const json& e : document["trades"]) out.push_back(e["id"]);
    return out;
  }

  // Declaration order counts: the fixed clock exists before the runtime starts, and the fixture
  // lets go of its pool before the runtime ends.
  runtime::ManualWallClock wall_{kNow};
  runtime::ScopedRuntime runtime_;
  std::string path_;
  std::shared_ptr<database::DatabasePool> pool_;
};

TEST_F(AiAnalysisData, WithoutAnAppOrItsLockTheCallFails) {
  EXPECT_EQ(runtime::block_on(collect_ai_analysis_data(30)).error(), "App not initialized");

  const app_access::SharedApp shared = publish(pool_);
  // One channel tells the test that the lock is taken, the other tells the holder to let it go.
  auto [release_tx, release_rx] = runtime::OneShot<bool>::make();
  auto [held_tx, held_rx] = runtime::OneShot<bool>::make();
  // The lambda captures nothing and takes everything by value, because parameters live in the
  // coroutine's frame while captures would die with the temporary lambda.
  auto holder = runtime::spawn([](app_access::SharedApp app, runtime::OneShot<bool>::Receiver until,
                                  runtime::OneShot<bool>::Sender held) -> runtime::Task<void> {
    // The guard lives until the coroutine finishes, so the lock stays held while it waits for the
    // release.
    auto guard = co_await app->lock();
    (void)held.send(true);
    (void)co_await until.recv();
  }(shared, std::move(release_rx), std::move(held_tx)));
  (void)runtime::block_on(held_rx.recv());
  // The holder has reported by now, so the call surely meets a taken lock and has to give up with
  // its timeout error.
  EXPECT_EQ(runtime::block_on(collect_ai_analysis_data(30)).error(),
            "Timeout getting app state - potential deadlock prevented");
  (void)release_tx.send(true);
  // Waits for the holder to finish before the test's locals and the runtime go away.
  EXPECT_TRUE(runtime::block_on(holder.join()).ok());
}

TEST_F(AiAnalysisData, AFailedTradeReadIsNamed) {
  // Returning true for a label refuses that read, so listing the trades fails and other reads
  // would pass.
  testing::ReadRelay relay(*pool_, [](const std::string& label) { return label == "ListTrades"; });
  publish(std::make_shared<database::DatabasePool>(relay.pool()));
  EXPECT_EQ(runtime::block_on(collect_ai_analysis_data(30)).error(), "Failed to get all trades: relay refused");
  // Locals are destroyed before TearDown runs, so the app has to drop its relayed pool here, while
  // the relay still exists.
  app_access::clear_global_app();
}

TEST_F(AiAnalysisData, TheWindowKeepsClosedTradesFromItsCutoffOn) {
  publish(pool_);
  // 1,700,000,000,000 - 30 * 86,400,000 = 1,697,408,000,000. A trade closed at that instant is
  // kept and one a millisecond earlier is not.
  const std::int64_t cutoff = kNow - 30 * kDay;
  insert("at_cutoff", {{"status", "'closed'"}, {"close_date", std::to_string(cutoff)}});
  insert("before", {{"status", "'closed'"}, {"close_date", std::to_string(cutoff - 1)}});
  insert("undated", {{"status", "'closed'"}});
  insert("open", {{"status", "'open'"}});
  insert("partial", {{"status", "'partial'"}, {"close_date", std::to_string(kNow)}});
  // The status must match exactly, so a capital letter keeps this row out even without a window.
  insert("capital", {{"status", "'Closed'"}, {"close_date", std::to_string(kNow)}});

  EXPECT_THAT(ids(collect(30)), ::testing::ElementsAre("at_cutoff"));
  // Both 0 and 366 switch the window off. The undated trade shows this for 366, since no date
  // window could admit it.
  for (std::uint32_t days : {0u, 366u}) {
    const json all = collect(days);
    EXPECT_THAT(ids(all), ::testing::UnorderedElementsAre("at_cutoff", "before", "undated"));
    EXPECT_EQ(all["analysis_metadata"]["timeframe_days"], days);
  }
  const json unwindowed = collect(0);
  for (const json& e : unwindowed["trades"]) {
    if (e["id"] == "undated") {
      EXPECT_TRUE(e["close_date"].is_null());
      // Without a close date there is no duration to compute, so it is reported as zero.
      EXPECT_EQ(e["duration_minutes"], 0.0);
    }
  }
}

TEST_F(AiAnalysisData, NoTradesGiveEmptyListsAndZeroFigures) {
  publish(pool_);
  const runtime::Result<std::string> text = runtime::block_on(collect_ai_analysis_data(30));
  ASSERT_TRUE(text.ok()) << text.error();
  const json doc = json::parse(text.value());
  EXPECT_EQ(doc["trades"], json::array());
  EXPECT_EQ(doc["strategies"], json::array());
  EXPECT_EQ(doc["analysis_metadata"]["generated_at"], kNow);
  EXPECT_EQ(doc["analysis_metadata"]["data_completeness"],
            json({{"has_fee_breakdowns", false},
                  {"has_global_config", true},
                  {"has_sell_snapshots", false},
                  {"has_strategies", false},
                  {"has_trade_snapshots", false}}));
  const json& stats = doc["analysis_metadata"]["trade_statistics"];
  // With no trades the averages have nothing to divide by and must still be the number 0.0.
  for (const char* key : {"avg_duration_minutes", "avg_trade_size_sol", "total_pnl_sol", "total_volume_traded_sol"}) {
    EXPECT_EQ(stats[key], 0.0) << key;
  }
  // Compact, keys sorted at every level.
  EXPECT_THAT(text.value(), ::testing::StartsWith(R"({"analysis_metadata":{"data_completeness":{"has_fee_breakdowns")"));
  EXPECT_THAT(text.value(), ::testing::HasSubstr(R"("global_config":{"buy_amount_sol":0.1,"execution_mode")"));
  // None of the values in this document contains a space, so a single one would mean that the
  // output is not compact.
  EXPECT_EQ(text.value().find(' '), std::string::npos);
}

TEST_F(AiAnalysisData, StrategiesOfAutomaticTradesWithTheirThresholds) {
  publish(pool_);
  // The liquidity here is text, so alpha can't supply that threshold and the search moves on to
  // beta.
  save_strategy("alpha", {{"min_liquidity_usd", "lots"}, {"name", 5}, {"window", 3}});
  save_strategy("beta", {{"min_liquidity_usd", 5000}, {"min_buy_sell_ratio_1m", 1.5}});
  // Has a usable number too, but beta comes first, so 9000 must not appear as the threshold.
  save_strategy("gamma", {{"min_liquidity_usd", 9000}});
  save_strategy("manual_only", json::object());
  save_strategy("listed", json::array({1, 2}));
  const auto closed = [&](const std::string& id, const char* strategy, bool automatic) {
    insert(id, {{"status", "'closed'"},
                {"close_date", std::to_string(kNow)},
                {"strategy", std::string("'") + strategy + "'"},
                {"auto", automatic ? "1" : "0"},
                {"buy_snapshot", "''"}});
  };
  closed("a1", "alpha", true);
  closed("a2", "alpha", true);
  closed("b1", "beta", true);
  closed("g1", "gamma", true);
  closed("m1", "manual_only", false);
  closed("l1", "listed", true);
  closed("u1", "unstored", true);

  // Refuses nothing; the relay is here to record which reads are made.
  testing::ReadRelay relay(*pool_, [](const std::string&) { return false; });
  publish(std::make_shared<database::DatabasePool>(relay.pool()));
  const json doc = collect(30);
  app_access::clear_global_app();

  const std::vector<std::string> labels = relay.labels();
  // Alpha has two trades but is read once. The five reads are alpha, beta, gamma, listed and
  // unstored; manual_only has just a manual trade and is not read.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "GetStrategyConfig"), 5) << "one read per automatic strategy";

  const json& strategies = doc["strategies"];
  // One less than the reads, because no configuration is found for "unstored" and it is left out.
  ASSERT_EQ(strategies.size(), 4u);
  EXPECT_EQ(strategies[0]["name"], 5) << "a custom parameter replaces the name";
  EXPECT_EQ(strategies[0]["window"], 3);
  // The description is built from the stored name and keeps it although the custom parameter has
  // changed the name member.
  EXPECT_EQ(strategies[0]["description"], "Strategy configuration for alpha");
  EXPECT_EQ(strategies[1]["custom_parameters"]["min_liquidity_usd"], 5000);
  EXPECT_FALSE(strategies[3].contains("custom_parameters")) << "parameters that are no object";
  EXPECT_EQ(strategies[3]["entry_threshold"], 0.7);
  // Alpha's name is now the number 5, not a text, so the list shows "unknown" in its place.
  EXPECT_EQ(doc["analysis_metadata"]["strategy_distribution"],
            json({{"strategies_used", 4}, {"strategy_names", {"unknown", "beta", "gamma", "listed"}}}));
  // The first strategy with a number supplies each threshold, as a double.
  EXPECT_EQ(doc["global_config"]["min_liquidity_usd"].dump(), "5000.0");
  EXPECT_EQ(doc["global_config"]["min_buy_sell_ratio_1m"], 1.5);
  EXPECT_TRUE(doc["analysis_metadata"]["data_completeness"]["has_trade_snapshots"]) << "an empty text counts";
  EXPECT_EQ(doc["analysis_metadata"]["trade_statistics"]["manual_trades"], 1);
  // Six of the seven trades are automatic; the unstored strategy's trade counts although its
  // configuration is absent.
  EXPECT_EQ(doc["analysis_metadata"]["trade_statistics"]["auto_trades"], 6);
}

TEST_F(AiAnalysisData, WithoutAStoredConfigurationOnlyTheThresholdsRemain) {
  publish(pool_);
  // Removes the row that a new database starts with, leaving the strategies as the one source of
  // values.
  sql("DELETE FROM global_trading_config");
  save_strategy("beta", {{"min_liquidity_usd", 5000}});
  insert("b1", {{"status", "'closed'"}, {"close_date", std::to_string(kNow)}, {"strategy", "'beta'"}, {"auto", "1"}});
  const json doc = collect(30);
  // The integer 5000 comes out as a double, and no defaults are filled in for the missing
  // configuration.
  EXPECT_EQ(doc["global_config"], json({{"min_liquidity_usd", 5000.0}}));
  // The flag stays true with the stored row gone, so it does not tell whether a configuration was
  // saved.
  EXPECT_EQ(doc["analysis_metadata"]["data_completeness"]["has_global_config"], true);
}

}  // namespace
}  // namespace quorvel::stats
