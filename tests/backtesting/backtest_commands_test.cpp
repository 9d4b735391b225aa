/*
 * Exercises the optimizer's commands as a page sees them, from JSON arguments to the answer or
 * error text. Calls go through a dispatcher to commands that share one lock-guarded slot, which is
 * empty until init_optimizer fills it from the published pool. Arguments are parsed before the
 * lock is taken; simulations and optimization runs then keep the lock while they load transactions
 * and compute. The tests look at that slot directly, to see that refusals free it, to block it on
 * purpose, or to put in a pool whose reads they serve by hand.
 */
#include "commands/backtest_commands.hpp"

#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "database/database.hpp"
#include "database/pool/global_pool.hpp"
#include "pool_fixture.hpp"
#include "shell/builder.hpp"
#include "support/command_call.hpp"
#include "support/db_files.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/operation_channels.hpp"
#include "support/served_app.hpp"

namespace quorvel::backtesting {
namespace {

using nlohmann::json;

constexpr const char* kNotInitialized = "Optimizer not initialized. Call init_optimizer first.";

// Each of the eight ranges has its minimum equal to its maximum and a step of 1, so it yields a
// single value and the whole set a single combination. Tests change one key of it to get exactly
// one fault.
json one_point_params() {
  return json{{"entry_score_min", 0},         {"entry_score_max", 0},         {"entry_score_step", 1},
              {"bundle_threshold_min", 100},  {"bundle_threshold_max", 100},  {"bundle_threshold_step", 1},
              {"bundle_timeframe_ms_min", 0}, {"bundle_timeframe_ms_max", 0}, {"bundle_timeframe_ms_step", 1},
              {"take_profit_min", 50},        {"take_profit_max", 50},        {"take_profit_step", 1},
              {"stop_loss_min", 20},          {"stop_loss_max", 20},          {"stop_loss_step", 1},
              {"min_liquidity_min", 0},       {"min_liquidity_max", 0},       {"min_liquidity_step", 1},
              {"min_volume_24h_min", 0},      {"min_volume_24h_max", 0},      {"min_volume_24h_step", 1},
              {"min_buy_sell_ratio_min", 0},  {"min_buy_sell_ratio_max", 0},  {"min_buy_sell_ratio_step", 1}};
}

// Leaves out bundle_timeframe_ms and the three ignore flags, which are optional: the simulation
// answer shows them filled in as 5000 and false.
json config_json() {
  return json{{"entry_score", 50},   {"bundle_threshold", 100}, {"take_profit_pct", 50},  {"stop_loss_pct", 20},
              {"min_liquidity_usd", 0}, {"min_volume_24h", 0},   {"min_buy_sell_ratio", 0}};
}

// The figures have more decimals than the export prints, so its rounding shows: 66.666 becomes
// 66.67, 0.123456 becomes 0.1235 and 0.041152 becomes 0.0412.
json result_json() {
  return json{{"config", config_json()}, {"total_trades", 3},   {"winning_trades", 2},      {"losing_trades", 1},
              {"win_rate", 66.666},      {"total_pnl", 0.123456}, {"average_pnl", 0.041152}, {"max_drawdown", 0.02},
              {"sharpe_ratio", 1.5},     {"profit_factor", 3.0},  {"average_win", 0.07},     {"average_loss", 0.02},
              {"largest_win", 0.1},      {"largest_loss", 0.02},  {"average_hold_time_ms", 1200},
              {"tokens_traded", {"A", "B", "C"}}};
}

class BacktestCommandsTest : public testing::PoolTest {
 protected:
  // The base class goes first because it prepares the database and the pool that the commands work
  // on.
  void SetUp() override {
    PoolTest::SetUp();
    add_backtest_commands(dispatcher_, state_);
  }

  // Waits for the answer and returns it as an object with either an "ok" or an "err" key.
  json call(const std::string& command, json args = json::object()) {
    return quorvel::testing::call_command(dispatcher_, command, std::move(args));
  }
  // A call whose answer the test collects later.
  std::future<shell::Answer> start(const std::string& command, json args = json::object()) {
    // The promise is shared because it cannot be copied, while the reply callback may be, and
    // because it must outlive this function until the answer arrives.
    auto answered = std::make_shared<std::promise<shell::Answer>>();
    auto answer = answered->get_future();
    shell::Call c{command, std::move(args), "main", shell::AppHandle(nullptr),
                  shell::Reply(command, [answered](const shell::Answer& a) { answered->set_value(a); })};
    EXPECT_TRUE(dispatcher_.invoke(c));
    return answer;
  }
  // The guard from a successful try is a temporary and is released at the end of the statement, so
  // asking does not keep the lock.
  bool lock_is_free() { return state_->slot->try_lock().has_value(); }
  // The answer of a started call, waited for at most a generous while.
  static shell::Answer answer_of(std::future<shell::Answer>& answer) {
    // A lost answer becomes a failed one after 120 seconds instead of hanging the test. Getting
    // the value uses up the future, so each future can be passed here only once.
    if (answer.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      return shell::Answer::failure("no answer");
    }
    return answer.get();
  }

  std::shared_ptr<OptimizerState> state_ = std::make_shared<OptimizerState>();
  commands::Dispatcher dispatcher_{commands::spawn_on_runtime};
};

TEST_F(BacktestCommandsTest, BeforeInitOptimizerEveryCommandRefusesAndFreesTheLock) {
  quorvel::testing::LogCapture logs;
  // The arguments are all valid, so the refusal can come only from the empty slot and not from
  // parsing.
  const std::vector<std::pair<std::string, json>> calls = {
      {"simulate_single_config", {{"config", config_json()}}},
      {"calculate_combinations", {{"params", one_point_params()}}},
      {"run_optimization", {{"params", one_point_params()}}},
      {"run_quick_optimization", json::object()},
  };
  for (const auto& [command, args] : calls) {
    EXPECT_EQ(call(command, args), (json{{"err", kNotInitialized}})) << command;
    EXPECT_TRUE(lock_is_free()) << command;
  }
  EXPECT_TRUE(events_->sent().empty());
  EXPECT_FALSE(logs.contains("🚀 Starting parameter optimization..."));
}

TEST_F(BacktestCommandsTest, InitOptimizerNeedsThePoolAndMayRepeat) {
  // With the pool withdrawn, init_optimizer must fail and leave the slot empty. The check below
  // reads through the guard to the optional inside it.
  database::clear_database_pool();
  EXPECT_EQ(call("init_optimizer"), (json{{"err", "Database pool not available - ensure the app is initialized"}}));
  EXPECT_FALSE(state_->slot->try_lock().value()->has_value());
  database::set_database_pool(*pool_);
  EXPECT_EQ(call("init_optimizer"), (json{{"ok", "Optimizer initialized successfully"}}));
  EXPECT_EQ(call("init_optimizer"), (json{{"ok", "Optimizer initialized successfully"}}));
  EXPECT_EQ(call("calculate_combinations", {{"params", one_point_params()}}), (json{{"ok", 1}}));
}

// Faults of the arguments answer the shell's argument error while a run
// holds the lock: nothing waits for it.
TEST_F(BacktestCommandsTest, ArgumentFaultsAnswerBeforeTheLock) {
  // Held to the end of the test. A command that took the lock before parsing its arguments would
  // be stuck here and could not give the expected error.
  auto held = state_->slot->try_lock();
  ASSERT_TRUE(held.has_value());
  json missing = one_point_params();
  missing.erase("entry_score_step");
  const json full = result_json();
  json fifteen = json::array();  // the array form without tokens_traded
  // The names follow the field order of a result, because in the array form a value is known only
  // by its position. With fifteen of the sixteen values present, the error has to mention the
  // length it found.
  for (const char* key : {"config", "total_trades", "winning_trades", "losing_trades", "win_rate", "total_pnl",
                          "average_pnl", "max_drawdown", "sharpe_ratio", "profit_factor", "average_win",
                          "average_loss", "largest_win", "largest_loss", "average_hold_time_ms"}) {
    fifteen.push_back(full[key]);
  }
  json without_tokens = result_json();
  without_tokens.erase("tokens_traded");
  json fractional_count = result_json();
  fractional_count["total_trades"] = 2.5;
  json negative_count = result_json();
  negative_count["total_trades"] = -1;
  json wide_threshold = one_point_params();
  // This is 2 to the power of 32, one more than an unsigned 32-bit integer can hold. It must be
  // refused, not wrapped round to 0.
  wide_threshold["bundle_threshold_step"] = 4294967296;
  json fractional_frame = one_point_params();
  fractional_frame["bundle_timeframe_ms_step"] = 1.5;
  json config = config_json();
  config.erase("min_liquidity_usd");
  struct Case {
    std::string command;
    json args;
    std::string key;
    std::string reason_part;
  };
  const std::vector<Case> cases = {
      {"calculate_combinations", {{"params", missing}}, "params", "missing field `entry_score_step`"},
      {"run_optimization", json::object(), "params", "missing required key params"},
      {"export_results_csv", {{"results", {fifteen}}}, "results", "15"},
      {"export_results_csv", {{"results", {without_tokens}}}, "results", "missing field `tokens_traded`"},
      {"export_results_csv", {{"results", {fractional_count}}}, "results", "2.5"},
      {"export_results_csv", {{"results", {negative_count}}}, "results", "-1"},
      {"run_optimization", {{"params", wide_threshold}}, "params", "4294967296"},
      {"calculate_combinations", {{"params", fractional_frame}}, "params", "1.5"},
      {"simulate_single_config", {{"config", config}}, "config", "missing field `min_liquidity_usd`"},
  };
  // Only the start of the message and one telling part of the reason are fixed, so the parser's
  // exact wording may vary.
  for (const Case& c : cases) {
    const json answer = call(c.command, c.args);
    ASSERT_TRUE(answer.contains("err")) << c.command << " " << answer.dump();
    const std::string error = answer["err"];
    const std::string head = "invalid args `" + c.key + "` for command `" + c.command + "`: ";
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(error.rfind(head, 0), 0u) << error;
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << error;
  }
}

TEST_F(BacktestCommandsTest, SimulationAnswerInKeyOrderWithTheTrades) {
  ASSERT_EQ(call("init_optimizer"), (json{{"ok", "Optimizer initialized successfully"}}));
  // Compares the raw text, since parsing would hide the order of the keys and the difference
  // between 50 and 50.0. With no transactions stored, the summary is all zeros and both lists are
  // empty.
  EXPECT_EQ(quorvel::testing::answer_text(dispatcher_, "simulate_single_config", {{"config", config_json()}}),
            R"({"config":{"bundle_threshold":100,"bundle_timeframe_ms":5000,"entry_score":50.0,)"
            R"("ignore_stop_loss":false,"ignore_take_profit":false,"ignore_trailing_stop":false,)"
            R"("min_buy_sell_ratio":0.0,"min_liquidity_usd":0.0,"min_volume_24h":0.0,"stop_loss_pct":20.0,)"
            R"("take_profit_pct":50.0},"summary":{"average_hold_time_ms":0,"average_loss":0.0,"average_pnl":0.0,)"
            R"("average_win":0.0,"largest_loss":0.0,"largest_win":0.0,"losing_trades":0,"max_drawdown":0.0,)"
            R"("profit_factor":0.0,"sharpe_ratio":0.0,"total_pnl":0.0,"total_trades":0,"win_rate":0.0,)"
            R"("winning_trades":0},"tokens_traded":[],"trades":[]})");

  // The two tokens overlap in time and B is bought first, so trades and tokens must come out as B,
  // A and not by name. B goes from 1.0 to 1.5, a gain of 50 percent that just meets the take
  // profit. A falls from 2.0 to 1.0, and its loss is reported as the full 50 percent of the price
  // seen, not as the 20 percent of the stop loss.
  add_row("b1", "B", "buy", 1.0, 100);
  add_row("a1", "A", "buy", 2.0, 150);
  add_row("b2", "B", "sell", 1.5, 200);
  add_row("a2", "A", "sell", 1.0, 300);
  quorvel::testing::LogCapture logs;
  const json answer = call("simulate_single_config", {{"config", config_json()}});
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["tokens_traded"], (json{"B", "A"}));
  EXPECT_EQ(answer["ok"]["trades"],
            (json{{{"index", 0}, {"mint", "B"}, {"entry_timestamp", 100}, {"entry_price", 1.0},
                   {"exit_timestamp", 200}, {"exit_price", 1.5}, {"pnl", 50.0}, {"exit_reason", "take_profit"}},
                  {{"index", 1}, {"mint", "A"}, {"entry_timestamp", 150}, {"entry_price", 2.0},
                   {"exit_timestamp", 300}, {"exit_price", 1.0}, {"pnl", -50.0}, {"exit_reason", "stop_loss"}}}));
  EXPECT_EQ(answer["ok"]["summary"]["total_trades"], 2);
  for (const char* line : {"🎮 Simulating single configuration...", "📊 Loaded 4 transactions",
                           "🎯 Simulating strategy - Entry: 50.0, TP: 50.0%, SL: 20.0%",
                           "✅ Simulation complete: 2 trades"}) {
    EXPECT_TRUE(logs.contains(line)) << line;
  }
}

// The configuration the backtesting page sends with its own defaults.
json page_defaults() {
  // Differs from config_json in having min_market_cap and no bundle_threshold, so it also checks
  // that the commands accept the fields the page really sends.
  return json{{"entry_score", 60},       {"take_profit_pct", 50},     {"stop_loss_pct", 20},
              {"min_market_cap", 10000}, {"ignore_stop_loss", false}, {"ignore_take_profit", false},
              {"ignore_trailing_stop", false}, {"min_liquidity_usd", 10000}, {"min_volume_24h", 0},
              {"min_buy_sell_ratio", 0}};
}

// New tokens as the stream stores them: they start near $4,200 of market cap
// at the SOL price of 150, and one of them never reaches $10,000.
TEST_F(BacktestCommandsTest, ThePagesDefaultsTradeOrdinaryNewTokens) {
  std::ifstream in(std::string(std::getenv("QUORVEL_TEST_SOURCE_DIR")) + "/fixtures/backtesting/new_tokens.jsonl");
  ASSERT_TRUE(in) << "fixture missing";
  SQLite::Database db = database::testing::raw_connection(path_);
  SQLite::Statement insert(db,
                           "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
                           "sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, "
                           "pool, timestamp, comprehensive_score) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                           "?11, ?12, ?13)");
  for (std::string line; std::getline(in, line);) {
    const json row = json::parse(line);
    // SQLite numbers its parameters from 1, hence the increment before each use. The loops and
    // single binds below must keep the order of the column list: 4 texts, 6 numbers, pool,
    // timestamp and score make 13.
    int column = 0;
    for (const char* key : {"signature", "mint", "trader_public_key", "tx_type"}) {
      insert.bind(++column, row.at(key).get<std::string>());
    }
    for (const char* key : {"token_amount", "sol_amount", "v_tokens_in_bonding_curve", "v_sol_in_bonding_curve",
                            "price", "market_cap_sol"}) {
      insert.bind(++column, row.at(key).get<double>());
    }
    insert.bind(++column, row.at("pool").get<std::string>());
    insert.bind(++column, row.at("timestamp").get<std::int64_t>());
    // A score that is not a number stays unbound, which SQLite stores as NULL.
    if (row.at("comprehensive_score").is_number()) insert.bind(++column, row.at("comprehensive_score").get<double>());
    insert.exec();
    insert.reset();
    // Resetting a statement keeps its bound values. Without this, a row that has no score would
    // silently take over the score of the row before it.
    insert.clearBindings();
  }

  ASSERT_EQ(call("init_optimizer"), (json{{"ok", "Optimizer initialized successfully"}}));
  const json answer = call("simulate_single_config", {{"config", page_defaults()}});
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_GE(answer["ok"]["summary"]["total_trades"], 1);
  // The order counts as well: it is the order in which the tokens were traded, and the exit
  // reasons below line up with it.
  EXPECT_EQ(answer["ok"]["tokens_traded"], (json{"RunnerMint1pump", "FaderMint22pump", "SnipedMint44pump"}));
  std::vector<std::string> exits;
  for (const json& trade : answer["ok"]["trades"]) exits.push_back(trade["exit_reason"]);
  EXPECT_EQ(exits, (std::vector<std::string>{"take_profit", "stop_loss", "take_profit"}));
}

TEST_F(BacktestCommandsTest, AFailedLoadIsAnswered) {
  ASSERT_EQ(call("init_optimizer"), (json{{"ok", "Optimizer initialized successfully"}}));
  // The optimizer is ready at this point, so the error arises in the load, after the lock was
  // taken. Both commands must pass it on in the same words and still free the lock.
  run_sql("DROP TABLE raw_transactions");
  const json expected{{"err", "Failed to load transactions: no such table: raw_transactions"}};
  EXPECT_EQ(call("simulate_single_config", {{"config", config_json()}}), expected);
  EXPECT_EQ(call("run_optimization", {{"params", one_point_params()}}), expected);
  EXPECT_TRUE(lock_is_free());
}

TEST_F(BacktestCommandsTest, CountsAndCsvAnswers) {
  ASSERT_EQ(call("init_optimizer"), (json{{"ok", "Optimizer initialized successfully"}}));
  json quick = one_point_params();
  // Each range is minimum, maximum and step with both ends included, so 40 to 70 by 10 gives 4
  // values. In the order listed, the counts are 4, 2, 4, 5, 2, 3, 3 and 3, and their product is
  // the expected 8640.
  for (const auto& [name, range] : std::map<std::string, std::array<double, 3>>{
           {"entry_score", {40, 70, 10}},     {"bundle_threshold", {5, 10, 5}}, {"bundle_timeframe_ms", {500, 2000, 500}},
           {"take_profit", {20, 100, 20}},    {"stop_loss", {10, 20, 10}},      {"min_liquidity", {4000, 8000, 2000}},
           {"min_volume_24h", {0, 10, 5}},    {"min_buy_sell_ratio", {1, 3, 1}}}) {
    // The two bundle ranges are whole-number fields, where a fraction is refused, so they are sent
    // as JSON integers; the others go out as floating-point numbers.
    const bool whole = name == "bundle_threshold" || name == "bundle_timeframe_ms";
    quick[name + "_min"] = whole ? json(static_cast<std::int64_t>(range[0])) : json(range[0]);
    quick[name + "_max"] = whole ? json(static_cast<std::int64_t>(range[1])) : json(range[1]);
    quick[name + "_step"] = whole ? json(static_cast<std::int64_t>(range[2])) : json(range[2]);
  }
  EXPECT_EQ(call("calculate_combinations", {{"params", quick}}), (json{{"ok", 8640}}));
  json zero_step = one_point_params();
  // A step of 0 would never get from the minimum to the maximum. Counting and running must both
  // refuse it, with the same text.
  zero_step["entry_score_step"] = 0;
  EXPECT_EQ(call("calculate_combinations", {{"params", zero_step}}),
            (json{{"err", "Invalid optimization parameters: entry_score_step must be greater than 0"}}));
  EXPECT_EQ(call("run_optimization", {{"params", zero_step}}),
            (json{{"err", "Invalid optimization parameters: entry_score_step must be greater than 0"}}));

  const json csv = call("export_results_csv", {{"results", {result_json()}}});
  // The header line takes up 215 characters including its line break, so the text from there on is
  // the first data row. Adding or renaming a column changes this number.
  EXPECT_EQ(csv["ok"].get<std::string>().substr(215),
            "50,100,5000,50,20,0,0,0,3,66.67,0.1235,0.0412,0.0200,1.5000,3.0000\n");
}

// One run holds the lock from its load to its answer: the next run and a
// simulation wait in turn, while the export, which takes no lock, answers.
TEST_F(BacktestCommandsTest, RunsQueueBehindTheLockAndTheExportDoesNot) {
  // Catches the read operations that the pool would otherwise carry out, so the test decides when
  // each load finishes and thereby how long a run keeps the lock. Writes still go to the real
  // pool.
  database::testing::HeldOperations reads;
  **state_->slot->try_lock() = database::DatabasePool(pool_->write_tx(), reads.sender());
  auto db = database::Database::open(path_);
  ASSERT_TRUE(db.ok()) << db.error();
  // Takes the next caught load and runs its job on the test's own connection to the same file.
  // Until that happens, the command that asked for the load stays inside it, holding the lock.
  const auto serve_next_load = [&] {
    database::testing::TakenOperation operation = reads.take();
    std::get<database::op::WithConnection>(*operation).job->run(*db);
  };

  std::future<shell::Answer> quick = start("run_quick_optimization");
  // Taken but not run yet: the quick run is now parked in its load. The other two commands are
  // started only after this, so they cannot get the lock first.
  database::testing::TakenOperation quick_load = reads.take();  // the run holds the lock in its load
  std::future<shell::Answer> custom = start("run_optimization", {{"params", one_point_params()}});
  std::future<shell::Answer> single = start("simulate_single_config", {{"config", config_json()}});
  // Both wait for the lock before their loads: none reaches the pool while the quick run holds it.
  ASSERT_TRUE(quorvel::testing::eventually([&] { return state_->slot->waiting() == 2; }));

  // No results give just the header line. That an answer comes at all while a run is parked shows
  // that the export does not touch the lock.
  EXPECT_EQ(call("export_results_csv", {{"results", json::array()}}),
            (json{{"ok", std::string(
                             "entry_score,bundle_threshold,bundle_timeframe_ms,take_profit_pct,stop_loss_pct,"
                             "min_liquidity_usd,min_volume_24h,min_buy_sell_ratio,total_trades,win_rate,total_pnl,"
                             "average_pnl,max_drawdown,sharpe_ratio,profit_factor\n")}}));
  // A wait of zero seconds only asks for the state: the custom run must still be without an
  // answer.
  EXPECT_EQ(custom.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // Lets the parked load finish, after which the quick run computes, answers and releases the lock
  // to the next in line.
  std::get<database::op::WithConnection>(*quick_load).job->run(*db);
  const shell::Answer quick_answer = answer_of(quick);
  ASSERT_TRUE(quick_answer.ok()) << quick_answer.text();
  EXPECT_EQ(json::parse(quick_answer.text()).size(), 8640u);

  // The two waiting commands queued in the order their tasks reached the
  // lock: the next load answers one of them, and only the one after it the other.
  serve_next_load();
  // There is no way to wait for whichever of two futures comes first, so the loop polls both: up
  // to 10 ms on one, then a glance at the other. The deadline keeps a lost answer from looping
  // forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (custom.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
         single.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
  }
  const bool custom_first = custom.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  // Exactly one of the two may be ready. If neither is, or both are, the two sides differ and the
  // check fails, which shows that the second command did not overtake the lock.
  EXPECT_EQ(single.wait_for(std::chrono::seconds(0)) == std::future_status::ready, !custom_first);
  serve_next_load();
  const shell::Answer custom_answer = answer_of(custom);
  ASSERT_TRUE(custom_answer.ok()) << custom_answer.text();
  EXPECT_EQ(json::parse(custom_answer.text()).size(), 1u);
  EXPECT_TRUE(answer_of(single).ok());
  EXPECT_EQ(events_->sent().size(), 86u);
}

// Through the bridge as a page calls it.
TEST_F(BacktestCommandsTest, ARefusalThroughTheBridge) {
  shell::Builder builder;
  // Uses the fixture's own state and dispatcher, so the bridge reaches the same slot as the direct
  // calls do. The handler refers to the fixture, which outlives the served application declared in
  // the test body.
  builder.manage(state_).invoke_handler([this](shell::Call& c) { return dispatcher_.invoke(c); });
  quorvel::testing::ServedApp served(std::move(builder));
  auto page = served.page();
  ASSERT_TRUE(page);
  // A string where a number belongs fails in parsing, although the optimizer is not initialized
  // either, so the argument error wins.
  const json answer = page->call("calculate_combinations", {{"params", {{"entry_score_min", "low"}}}});
  ASSERT_TRUE(answer.contains("err")) << answer.dump();
  EXPECT_EQ(answer["err"].get<std::string>().rfind("invalid args `params` for command `calculate_combinations`: ", 0),
            0u);
  // Valid arguments get past the parser and meet the empty slot, so this time the refusal comes
  // from the command itself and crosses the bridge unchanged.
  EXPECT_EQ(page->call("calculate_combinations", {{"params", one_point_params()}})["err"], kNotInitialized);
}

}  // namespace
}  // namespace quorvel::backtesting
