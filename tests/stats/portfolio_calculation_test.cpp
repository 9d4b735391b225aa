/*
 * Runs the whole portfolio calculation against a database file and checks the figures, the printed
 * balance lines and the reads behind them. The fixture creates a fresh file, writes rows to it
 * over a separate connection, then runs the calculation through a pool and keeps the captured
 * output in printed_. Where the reads themselves matter, a ReadRelay stands between calculation
 * and pool, recording a label per read and refusing those its predicate picks. Rows must be
 * written before calculating, and printed_ holds the output of the latest run alone. The balance
 * manager, statistics provider and event pool live outside the fixture's members, so they are
 * cleared separately.
 */
#include "stats/portfolio_calculation.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "database/pool/database_pool.hpp"
#include "database/pool/pool_reads.hpp"
#include "events/events_sources.hpp"
#include "events/events_stats.hpp"
#include "read_relay.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/db_files.hpp"
#include "support/recording_emitter.hpp"
#include "support/snapshot_manager.hpp"
#include "support/text_lines.hpp"
#include "support/trade_rows.hpp"
#include "wallet/balance_manager_cell.hpp"

namespace quorvel::stats {
namespace {

using ::testing::ElementsAre;
using testing::ReadRelay;

// Which step of the calculation a recorded read is.
std::string step_of(const std::string& label) {
  // The keys are fragments of query text, tried from the top; the first one found in the label
  // decides. Rewording a column alias in a query makes its step come back as the raw label and
  // breaks the order test. Reads labelled by name, such as GetOpenTradesCount, match no fragment
  // and keep their label.
  const std::pair<const char*, const char*> steps[] = {
      {"as open_trades", "counts"},
      {"as closed_trades_pnl", "sums"},
      {"as gross_profit", "wins"},
      {"as avg_duration_minutes FROM trades WHERE status", "duration"},
      {"as total_unrealized_pnl", "unrealized"},
      {"GROUP BY strategy", "strategies"},
      {"as total_fees", "fees"},
  };
  for (const auto& [part, step] : steps) {
    if (label.find(part) != std::string::npos) return step;
  }
  return label;
}

// A test fills the table with insert() or sql(), then takes the figures from calculated(), or from
// calculate() when it passes a relay's pool or expects a failure.
class PortfolioCalculation : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = database::testing::fresh_db_path();
    auto pool = database::DatabasePool::create(path_);
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_.emplace(std::move(pool).value());
  }
  // A manager left registered by one test would give a later one a current balance other than the
  // 0.0 it expects without a manager.
  void TearDown() override { wallet::clear_realtime_balance_manager(); }

  void sql(const std::string& statements) { database::testing::raw_connection(path_).exec(statements); }
  // Without a net figure unless `columns` gives one (the column's default is 0).
  void insert(const std::string& id, quorvel::testing::Columns columns) {
    // Values go into the statement as SQL text, so strings carry their own quotes and NULL is the
    // bare word. emplace leaves a net_pnl given by the caller alone.
    columns.emplace("net_pnl", "NULL");
    sql(quorvel::testing::insert_trade_sql(id, columns));
  }
  runtime::Result<PortfolioStats> calculate(const database::DatabasePool& pool) {
    ::testing::internal::CaptureStdout();
    // block_on runs the calculation to its end inside the capture, so its printed lines are
    // complete before they are split.
    runtime::Result<PortfolioStats> stats = runtime::block_on(calculate_portfolio_stats(pool));
    printed_ = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
    return stats;
  }
  PortfolioStats calculated() {
    runtime::Result<PortfolioStats> stats = calculate(*pool_);
    EXPECT_TRUE(stats.ok()) << stats.error();
    return stats.ok() ? std::move(stats).value() : PortfolioStats{};
  }

  // Declared ahead of pool_, so it is constructed before the pool and destroyed after it.
  runtime::ScopedRuntime runtime_;
  std::string path_;
  std::optional<database::DatabasePool> pool_;
  std::vector<std::string> printed_;
};

TEST_F(PortfolioCalculation, AnEmptyTableGivesZerosAndTheStoredInitialBalance) {
  // Nothing is inserted, so the initial 10.0 comes from a config row the new database already
  // holds, and the current balance is 0.0 because no manager is registered. The printed lines show
  // the stored text '10.0' beside the parsed number, which loses its fraction.
  const PortfolioStats s = calculated();
  EXPECT_EQ(s.total_trades, 0);
  EXPECT_EQ(s.closed_trades, 0);
  EXPECT_EQ(s.win_rate, 0.0);
  EXPECT_EQ(s.profit_factor, 0.0);
  EXPECT_EQ(s.max_drawdown, 0.0);
  EXPECT_EQ(s.estimated_fees_sol, 0.0);
  EXPECT_TRUE(s.strategy_performance.empty());
  EXPECT_TRUE(s.portfolio_evolution.empty());
  EXPECT_FALSE(s.best_trade);
  EXPECT_FALSE(s.worst_trade);
  EXPECT_EQ(s.current_balance_sol, 0.0);
  EXPECT_EQ(s.initial_balance_sol, 10.0);
  EXPECT_GT(s.calculated_at, 0);
  EXPECT_THAT(printed_, ElementsAre("📊 [PORTFOLIO-DEBUG] Trading mode: simulation, config_key: initial_balance_simulation",
                                    "📊 [PORTFOLIO-DEBUG] Config value: '10.0', parsed: 10",
                                    "📊 [PORTFOLIO-DEBUG] Final initial_balance_sol: 10"));
}

// Among the closed trades w1 counts as 0.5 from final_pnl despite its pnl of -0.2, w2 as 0.3 from
// net_pnl, z as 0 and l as -0.4. That makes two wins, one loss and z in neither group, yet z still
// counts in the win rate: 2 / 4 = 50%.
TEST_F(PortfolioCalculation, AggregatesCountEveryTradeByItsOwnRules) {
  // Wins and losses read final, then net, then plain pnl; strategy rows read plain pnl only.
  insert("w1", {{"status", "'closed'"}, {"pnl", "-0.2"}, {"final_pnl", "0.5"}, {"strategy", "'rsi'"},
                {"open_date", "0"}, {"close_date", "600000"}, {"total_fees_sol", "0.01"}});
  insert("w2", {{"status", "'closed'"}, {"pnl", "0.1"}, {"net_pnl", "0.3"}, {"strategy", "'rsi'"},
                {"open_date", "0"}, {"close_date", "1200000"}, {"total_fees_sol", "0.02"}});
  insert("z", {{"status", "'closed'"}, {"pnl", "0.0"}, {"strategy", "'macd'"}, {"close_date", "3000"}});
  insert("l", {{"status", "'closed'"}, {"pnl", "-0.4"}, {"close_date", "4000"}, {"amount_sol", "2.0"}});
  insert("o", {{"pnl", "0.7"}, {"net_pnl", "0.6"}});
  insert("p", {{"status", "'partial'"}, {"pnl", "0.9"}, {"realized_pnl", "0.25"}, {"strategy", "'rsi'"}});

  const PortfolioStats s = calculated();
  EXPECT_EQ(s.total_trades, 6);
  EXPECT_EQ(s.open_trades, 1);
  EXPECT_EQ(s.partial_trades, 1);
  EXPECT_EQ(s.closed_trades, 4);
  EXPECT_EQ(s.wins, 2);
  EXPECT_EQ(s.losses, 1);
  EXPECT_DOUBLE_EQ(s.win_rate, 50.0);
  // The last term is the partial trade's realized_pnl. Its plain pnl of 0.9 goes into the
  // unrealised total, so one trade feeds both sums.
  EXPECT_DOUBLE_EQ(s.total_realized_pnl, 0.5 + 0.3 + 0.0 - 0.4 + 0.25);
  EXPECT_DOUBLE_EQ(s.total_unrealized_pnl, 0.7 + 0.9);  // plain pnl of open and partial
  EXPECT_DOUBLE_EQ(s.total_pnl, s.total_realized_pnl + s.total_unrealized_pnl);
  EXPECT_DOUBLE_EQ(s.profit_factor, 0.8 / 0.4);
  EXPECT_DOUBLE_EQ(s.average_win_amount, 0.4);
  EXPECT_DOUBLE_EQ(s.average_loss_amount, -0.4);
  EXPECT_DOUBLE_EQ(s.total_volume_sol, 7.0);
  EXPECT_DOUBLE_EQ(s.total_fees_sol, 0.03);
  EXPECT_DOUBLE_EQ(s.estimated_fees_sol, 1 * 0.0005 + 7.0 * 0.001);
  // Dates are milliseconds: 600000 is 10 minutes and 1200000 is 20. z and l give no open_date;
  // their 2 and 3 seconds follow from closes at 3000 and 4000 and a default open date of 1000.
  EXPECT_DOUBLE_EQ(s.average_trade_duration_minutes, (10.0 + 20.0 + 2.0 / 60.0 + 3.0 / 60.0) / 4);
  EXPECT_EQ(s.trades_included, 6);

  ASSERT_EQ(s.strategy_performance.size(), 2u);
  const StrategyPerformance& rsi = s.strategy_performance.at("rsi");
  // The partial trade p counts towards the strategy's total but not its closed trades, so the win
  // rate is 1 of 2, not 1 of 3.
  EXPECT_EQ(rsi.total_trades, 3);
  EXPECT_EQ(rsi.closed_trades, 2);
  EXPECT_EQ(rsi.wins, 1);    // w1's plain pnl is a loss
  EXPECT_EQ(rsi.losses, 1);
  EXPECT_DOUBLE_EQ(rsi.win_rate, 50.0);
  EXPECT_DOUBLE_EQ(rsi.total_pnl, -0.1);
  EXPECT_DOUBLE_EQ(rsi.best_trade_pnl, 0.1);
  EXPECT_DOUBLE_EQ(rsi.worst_trade_pnl, -0.2);
  EXPECT_DOUBLE_EQ(rsi.average_duration_minutes, 15.0);
  const StrategyPerformance& macd = s.strategy_performance.at("macd");
  EXPECT_EQ(macd.wins, 0);
  EXPECT_EQ(macd.losses, 1);  // pnl 0 is a strategy loss

  ASSERT_TRUE(s.best_trade && s.worst_trade);
  // Best and worst go by plain pnl: w1 has the highest final figure, 0.5, yet its pnl of -0.2
  // ranks below w2's 0.1.
  EXPECT_EQ(s.best_trade->id, "w2");
  EXPECT_EQ(s.worst_trade->id, "l");
}

// Four trades of 0.1 SOL on a 10 SOL balance, as their closing paths store
// them: the engine writes final and net figures; a token that went and an
// inactive radar entry write only pnl, leaving net_pnl at its 0.0 default.
// By hand: gains 0.05 + 0.1, losses 0.1 + 0.02, so a profit factor of 1.25;
// the balance runs 10.05, 9.95, 10.05, 10.03, so the deepest fall is
// 0.1 from the peak of 10.05.
TEST_F(PortfolioCalculation, RiskFiguresOfTradesAsTheirClosesStoreThem) {
  insert("engine-win", {{"status", "'closed'"}, {"pnl", "0.05"}, {"final_pnl", "0.05"}, {"net_pnl", "0.045"},
                        {"amount_sol", "0.1"}, {"close_date", "1000"}});
  // The stored net_pnl of 0.0 has to give way to pnl. Taken as a result, it would turn both losing
  // trades into zeros and losses would be 0 instead of 2.
  insert("token-removed", {{"status", "'closed'"}, {"pnl", "-0.1"}, {"net_pnl", "0.0"}, {"amount_sol", "0.1"},
                           {"close_date", "2000"}});
  insert("engine-win-2", {{"status", "'closed'"}, {"pnl", "0.1"}, {"final_pnl", "0.1"}, {"net_pnl", "0.095"},
                          {"amount_sol", "0.1"}, {"close_date", "3000"}});
  insert("radar-inactive", {{"status", "'closed'"}, {"pnl", "-0.02"}, {"net_pnl", "0.0"}, {"amount_sol", "0.1"},
                            {"close_date", "4000"}});

  const PortfolioStats s = calculated();
  EXPECT_EQ(s.initial_balance_sol, 10.0);
  EXPECT_EQ(s.wins, 2);
  EXPECT_EQ(s.losses, 2);
  EXPECT_DOUBLE_EQ(s.win_rate, 50.0);
  // Final figures go before net ones: 0.05 - 0.1 + 0.1 - 0.02 = 0.03. With the net figures of the
  // two wins the sum would be 0.02.
  EXPECT_NEAR(s.total_realized_pnl, 0.03, 1e-12);
  EXPECT_NEAR(s.profit_factor, 0.15 / 0.12, 1e-12);
  EXPECT_NEAR(s.average_loss_amount, -0.06, 1e-12);
  EXPECT_NEAR(s.max_drawdown, 0.1 / 10.05 * 100.0, 1e-9);
}

TEST_F(PortfolioCalculation, ProfitFactorAndTiesOfBestAndWorst) {
  insert("early", {{"status", "'closed'"}, {"pnl", "0.5"}, {"close_date", "1000"}});
  insert("late", {{"status", "'closed'"}, {"pnl", "0.5"}, {"close_date", "2000"}});
  insert("low1", {{"status", "'closed'"}, {"pnl", "0.1"}, {"close_date", "1500"}});
  insert("low2", {{"status", "'closed'"}, {"pnl", "0.1"}, {"close_date", "2500"}});

  const PortfolioStats gains = calculated();
  // Gains of 1.2 with no losses give infinity, which JSON cannot hold, so the serialised value is
  // null.
  EXPECT_TRUE(std::isinf(gains.profit_factor));
  EXPECT_TRUE(gains.serialize()["profit_factor"].is_null());
  EXPECT_EQ(gains.losses, 0);
  // Newest first: the best is the one closed earlier, the worst the one closed later.
  EXPECT_EQ(gains.best_trade->id, "early");
  // Newest first, the list runs low2, late, low1, early. Among equal best trades the last listed
  // wins, among equal worst ones the first listed, so reversing the sort would change both
  // answers.
  EXPECT_EQ(gains.worst_trade->id, "low2");

  // With the signs flipped the four trades are losses, and no gains over 1.2 of losses gives 0.0.
  sql("UPDATE trades SET pnl = -pnl");
  EXPECT_EQ(calculated().profit_factor, 0.0);
}

// The undated trade sorts first and adds its 0.05 and its count to what follows, so the first
// drawn trade, "seconds", already has count 2 and a total of 0.05 + 0.3 = 0.35.
TEST_F(PortfolioCalculation, TheCurveRunsFromTheOldestCloseWithTokenDetails) {
  sql("INSERT INTO tokens_metadata (mint, name, symbol, image, uri, fetched_at) "
      "VALUES ('MintS', 'Stored', 'STO', 'https://img/s', 'u', 1)");
  // No close date: counted first (key 0), no point of its own.
  insert("undated", {{"status", "'stemps'"}, {"pnl", "0.05"}, {"open_date", "777"}, {"mint", "''"}});
  // Seconds, not milliseconds.
  insert("seconds", {{"status", "'closed'"}, {"pnl", "0.2"}, {"final_pnl", "0.3"}, {"close_date", "1700000000"},
                     {"token_image_url", "'https://img/c'"}});
  // In partial_steps mode the realised 0.6 goes before the final 0.4.
  insert("steps", {{"status", "'closed'"}, {"pnl", "0.1"}, {"final_pnl", "0.4"}, {"realized_pnl", "0.6"},
                   {"take_profit_mode", "'partial_steps'"}, {"close_date", "1700000100000"}});
  // A realised 0.0 does not count as a figure, so this trade falls back to its final_pnl of 0.4 in
  // the same mode.
  insert("zero_realized", {{"status", "'closed'"}, {"pnl", "0.1"}, {"final_pnl", "0.4"}, {"realized_pnl", "0.0"},
                           {"take_profit_mode", "'partial_steps'"}, {"close_date", "1700000200000"}});
  insert("trade_1700000300000", {{"status", "'stemps'"}, {"pnl", "-0.5"}, {"mint", "'MintS'"},
                                 {"close_date", "1700000300000"}});

  ReadRelay relay(*pool_, [](const std::string&) { return false; });
  const runtime::Result<PortfolioStats> read = calculate(relay.pool());
  ASSERT_TRUE(read.ok()) << read.error();
  const auto& points = read->portfolio_evolution;
  ASSERT_EQ(points.size(), 5u);

  EXPECT_EQ(points[0].trade_id, "initial");
  // The starting point takes the open date of the first trade in order, here the undated one.
  EXPECT_EQ(points[0].timestamp, 777);
  EXPECT_EQ(points[0].portfolio_value, 10.0);
  EXPECT_EQ(points[0].trade_count, 0);

  struct Expected {
    const char* id;
    std::int64_t timestamp;
    std::int64_t count;
    double profit;
    double cumulative;
    const char* mint;
    std::optional<std::string> symbol;
    std::optional<std::string> image;
  };
  // The running total goes from undated's 0.05 to 0.35, 0.95, 1.35 and, after the loss of 0.5,
  // 0.85. The first timestamp is the stored 1700000000 seconds times 1000.
  const Expected expected[] = {
      {"seconds", 1'700'000'000'000, 2, 0.3, 0.35, "Mint1", "SYM", "https://img/c"},
      {"steps", 1'700'000'100'000, 3, 0.6, 0.95, "Mint1", "SYM", std::nullopt},
      {"zero_realized", 1'700'000'200'000, 4, 0.4, 1.35, "Mint1", "SYM", std::nullopt},
      {"trade_1700000300000", 1'700'000'300'000, 5, -0.5, 0.85, "MintS", "STO", "https://img/s"},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const PortfolioPoint& p = points[i + 1];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(p.trade_id, e.id);
    EXPECT_EQ(p.timestamp, e.timestamp);
    EXPECT_EQ(p.trade_count, e.count);
    EXPECT_NEAR(p.trade_pnl, e.profit, 1e-12);
    EXPECT_NEAR(p.cumulative_pnl, e.cumulative, 1e-12);
    EXPECT_NEAR(p.portfolio_value, e.cumulative + 10.0, 1e-12);
    EXPECT_EQ(p.mint_address, e.mint);
    EXPECT_EQ(p.token_symbol, e.symbol);
    EXPECT_EQ(p.token_image, e.image);
  }
  // Only the dated "stemps" trade with a mint looks its token up.
  const std::vector<std::string> labels = relay.labels();
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "GetTokenMetadata"), 1);
}

TEST_F(PortfolioCalculation, ReadsRunInOrderAndRequiredOnesEndTheCalculation) {
  insert("c", {{"status", "'closed'"}, {"pnl", "0.2"}, {"close_date", "2000"}, {"mint", "''"}});
  insert("s", {{"status", "'stemps'"}, {"pnl", "0.1"}, {"close_date", "3000"}, {"mint", "'MintS'"}});
  // The reads that must succeed come before GetGlobalTradingConfig, so a failure among them ends
  // the run before any balance line is printed. Moving the configuration read forward would break
  // the printed_ check below.
  const std::vector<std::string> order = {"counts",       "sums",
                                          "wins",         "duration",
                                          "unrealized",   "GetClosedTradesPaginated",
                                          "GetOpenTradesCount", "strategies",
                                          "fees",         "GetGlobalTradingConfig",
                                          "WithConnection",   "GetTokenMetadata"};
  {
    ReadRelay relay(*pool_, [](const std::string&) { return false; });
    ASSERT_TRUE(calculate(relay.pool()).ok());
    std::vector<std::string> steps;
    for (const std::string& label : relay.labels()) steps.push_back(step_of(label));
    EXPECT_EQ(steps, order);
  }
  for (const char* required :
       {"counts", "sums", "wins", "duration", "GetClosedTradesPaginated", "GetOpenTradesCount", "strategies"}) {
    SCOPED_TRACE(required);
    ReadRelay relay(*pool_, [&](const std::string& label) { return step_of(label) == required; });
    const runtime::Result<PortfolioStats> stats = calculate(relay.pool());
    ASSERT_FALSE(stats.ok());
    EXPECT_EQ(stats.error(), "relay refused");
    // A refused read is recorded too, so the last label must be the required one; a later label
    // would mean the calculation went on.
    EXPECT_EQ(step_of(relay.labels().back()), required) << "nothing read after the failure";
    EXPECT_TRUE(printed_.empty());
  }
}

TEST_F(PortfolioCalculation, OptionalReadsFallBackSilently) {
  // These figures tell the two ways of counting apart: the query adds plain pnl, 0.7 + 0.9 = 1.6,
  // while the fallback works from net figures, 0.6 + 0.75 = 1.35.
  insert("o", {{"pnl", "0.7"}, {"net_pnl", "0.6"}});
  insert("p", {{"status", "'partial'"}, {"pnl", "0.9"}, {"net_pnl", "1.0"}, {"realized_pnl", "0.25"}});
  insert("c", {{"status", "'closed'"}, {"pnl", "0.2"}, {"close_date", "2000"}, {"total_fees_sol", "0.5"}});
  insert("s", {{"status", "'stemps'"}, {"pnl", "0.1"}, {"close_date", "3000"}, {"mint", "'MintS'"}});
  sql("INSERT INTO tokens_metadata (mint, name, symbol, uri, fetched_at) VALUES ('MintS', 'N', 'S', 'u', 1)");

  ReadRelay relay(*pool_, [](const std::string& label) {
    const std::string step = step_of(label);
    return step == "unrealized" || step == "fees" || step == "GetTokenMetadata";
  });
  const runtime::Result<PortfolioStats> stats = calculate(relay.pool());
  ASSERT_TRUE(stats.ok()) << stats.error();
  // Open: net pnl; partial: net pnl less what was realised.
  EXPECT_DOUBLE_EQ(stats->total_unrealized_pnl, 0.6 + (1.0 - 0.25));
  EXPECT_EQ(stats->total_fees_sol, 0.0);
  ASSERT_EQ(stats->portfolio_evolution.size(), 3u);
  // Point 2 is s, after the initial point and c. Its token is stored above, so the missing symbol
  // comes from the refused lookup.
  EXPECT_FALSE(stats->portfolio_evolution[2].token_symbol);
}

TEST_F(PortfolioCalculation, InitialBalanceFollowsTheExactModeAndTheStoredValue) {
  struct Case {
    const char* name;
    const char* setup;
    double balance;
    std::vector<std::string> lines;
  };
  // The cases share one database and build on each other, so their order matters: the second needs
  // the real mode and the deleted row left by the first, and the fourth still reads the simulation
  // key because the third set Real. A missing key gives 0, while a value that does not parse gives
  // 10.
  const Case cases[] = {
      {"real without a row", "UPDATE global_trading_config SET trading_mode = 'real'; "
                             "DELETE FROM config WHERE key = 'initial_balance_real'",
       0.0,
       {"📊 [PORTFOLIO-DEBUG] Trading mode: real, config_key: initial_balance_real",
        "📊 [PORTFOLIO-DEBUG] Config key 'initial_balance_real' NOT FOUND in database",
        "📊 [PORTFOLIO-DEBUG] Final initial_balance_sol: 0"}},
      {"a value that is no number", "INSERT INTO config (key, value) VALUES ('initial_balance_real', 'abc')", 10.0,
       {"📊 [PORTFOLIO-DEBUG] Trading mode: real, config_key: initial_balance_real",
        "📊 [PORTFOLIO-DEBUG] Config value: 'abc', parsed: 10", "📊 [PORTFOLIO-DEBUG] Final initial_balance_sol: 10"}},
      {"capitalised mode reads the simulation key",
       "UPDATE global_trading_config SET trading_mode = 'Real'; "
       "UPDATE config SET value = '2.5e0' WHERE key = 'initial_balance_simulation'",
       2.5,
       {"📊 [PORTFOLIO-DEBUG] Trading mode: Real, config_key: initial_balance_simulation",
        "📊 [PORTFOLIO-DEBUG] Config value: '2.5e0', parsed: 2.5",
        "📊 [PORTFOLIO-DEBUG] Final initial_balance_sol: 2.5"}},
      {"blanks do not parse", "UPDATE config SET value = ' 3' WHERE key = 'initial_balance_simulation'", 10.0,
       {"📊 [PORTFOLIO-DEBUG] Trading mode: Real, config_key: initial_balance_simulation",
        "📊 [PORTFOLIO-DEBUG] Config value: ' 3', parsed: 10", "📊 [PORTFOLIO-DEBUG] Final initial_balance_sol: 10"}},
      {"no configuration", "DELETE FROM global_trading_config", 10.0,
       {"📊 [PORTFOLIO-DEBUG] No trading config found", "📊 [PORTFOLIO-DEBUG] Final initial_balance_sol: 10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql(c.setup);
    EXPECT_EQ(calculated().initial_balance_sol, c.balance);
    EXPECT_EQ(printed_, c.lines);
  }
}

// There are two fallbacks: without a trading config no key can be chosen and the balance is 10,
// while a chosen key that cannot be read gives 0.
TEST_F(PortfolioCalculation, FailedConfigurationReadsFallBackToTheirBalances) {
  sql("UPDATE global_trading_config SET trading_mode = 'real'");
  {
    ReadRelay relay(*pool_, [](const std::string& label) { return label == "GetGlobalTradingConfig"; });
    EXPECT_EQ(calculate(relay.pool())->initial_balance_sol, 10.0);
    EXPECT_THAT(printed_, ElementsAre("📊 [PORTFOLIO-DEBUG] Error getting trading config: relay refused",
                                      "📊 [PORTFOLIO-DEBUG] Final initial_balance_sol: 10"));
  }
  {
    // The key's read runs on a connection; dropped, its own text comes back.
    ReadRelay relay(*pool_, [](const std::string& label) { return label == "WithConnection"; });
    EXPECT_EQ(calculate(relay.pool())->initial_balance_sol, 0.0);
    EXPECT_THAT(printed_, ElementsAre("📊 [PORTFOLIO-DEBUG] Trading mode: real, config_key: initial_balance_real",
                                      "📊 [PORTFOLIO-DEBUG] Error reading config: Get config operation timeout",
                                      "📊 [PORTFOLIO-DEBUG] Final initial_balance_sol: 0"));
  }
}

TEST_F(PortfolioCalculation, CurrentBalanceComesFromTheManagersSnapshot) {
  records::BalanceSnapshot snapshot;
  snapshot.total_sol = 12.5;
  // The table stays empty, so both balances come from the registered manager: 12.5 from its
  // snapshot, then 0.0 once a failing one takes its place.
  quorvel::testing::register_snapshot_manager(snapshot);
  EXPECT_EQ(calculated().current_balance_sol, 12.5);
  quorvel::testing::register_snapshot_manager(runtime::Result<records::BalanceSnapshot>::failure("no balance"));
  EXPECT_EQ(calculated().current_balance_sol, 0.0);
}

// The oldest 100 trades lose 5.0 and the 2000 after them gain 0.01. The counts cover the whole
// table, but the curve, the worst trade and the drawdown see the latest 2000, which start at t100.
// The curve has 2001 points because of the initial one.
TEST_F(PortfolioCalculation, OnlyTheLatestTwoThousandClosedTradesReachTheCurve) {
  std::string inserts = "BEGIN;";
  for (int i = 0; i < 2100; ++i) {
    inserts += quorvel::testing::insert_trade_sql(
                   "t" + std::to_string(i),
                   {{"status", "'closed'"}, {"pnl", i < 100 ? "-5.0" : "0.01"}, {"net_pnl", "NULL"},
                    {"close_date", std::to_string(10'000 + i)}}) +
               ";";
  }
  sql(inserts + "COMMIT;");
  const PortfolioStats s = calculated();
  EXPECT_EQ(s.closed_trades, 2100);
  EXPECT_EQ(s.losses, 100);
  EXPECT_EQ(s.portfolio_evolution.size(), 2001u);
  EXPECT_EQ(s.portfolio_evolution[1].trade_id, "t100");
  EXPECT_DOUBLE_EQ(s.worst_trade->pnl, 0.01);  // the big losses lie beyond the 2000
  EXPECT_EQ(s.max_drawdown, 0.0);
}

TEST_F(PortfolioCalculation, AnalyticsUpdateCarriesTheStatisticsSorted) {
  insert("c", {{"status", "'closed'"}, {"pnl", "0.2"}, {"close_date", "2000"}, {"strategy", "'rsi'"}});
  database::set_portfolio_statistics(std::make_shared<PoolPortfolioStatistics>());
  events::set_event_pool(std::make_shared<database::PoolEventReads>(*pool_));
  auto events = std::make_shared<quorvel::testing::RecordingEmitter>();

  ::testing::internal::CaptureStdout();
  // The captured text is dropped, but the capture has to end before calculated() starts its own
  // below, as gtest allows one stdout capture at a time.
  EXPECT_TRUE(runtime::block_on(events::emit_analytics_update(*events)).ok());
  (void)::testing::internal::GetCapturedStdout();
  // Cleared ahead of the ASSERT below, which can leave the test early; otherwise both settings
  // would outlive this test.
  events::set_event_pool(nullptr);
  database::set_portfolio_statistics(nullptr);

  const auto sent = events->sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().event, "analytics-update");
  // Checked on the raw text, since parsing into nlohmann::json sorts the keys by itself. The
  // sorted form starts with average_loss_amount, where to_json() starts with total_trades.
  EXPECT_THAT(sent.front().text, ::testing::HasSubstr(R"("unified_stats":{"average_loss_amount":0.0,)"));
  const nlohmann::json unified = nlohmann::json::parse(sent.front().text)["unified_stats"];
  PortfolioStats expected = calculated();
  // The second calculation stamps its own time, so the sent one is copied over before the two are
  // compared whole.
  expected.calculated_at = unified["calculated_at"].get<std::int64_t>();
  EXPECT_EQ(unified, expected.serialize());
}

}  // namespace
}  // namespace quorvel::stats
