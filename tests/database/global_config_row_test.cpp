/*
 * These tests write the global trading configuration through the save method or by raw SQL, read
 * it back, and compare records, stored values or exact error texts. Raw SQL reaches states that a
 * save would not produce, such as NULLs, odd spellings and wrong types. The later tests read the
 * combined answer, which joins the global record with the active strategy and the strategy
 * parameters, and which fills in some missing rows as it reads. Two sets of defaults matter
 * throughout: those of the record itself and those of the row a new file is seeded with.
 */
#include <gmock/gmock.h>

#include "config/trading_configuration.hpp"
#include "database/database.hpp"
#include "runtime/synced_clock.hpp"
#include "support/db_files.hpp"

namespace quorvel::database {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using config::GlobalTradingConfig;
using config::TakeProfitConfig;
using config::TimeframeMode;
using namespace quorvel::database::testing;

class GlobalConfigRow : public FreshDatabase {
 protected:
  // EXPECT is used because ASSERT can't return from a function with a result. On a failed or empty
  // read the test is marked failed and gets a default record, so nothing dereferences a missing
  // value.
  GlobalTradingConfig read() {
    auto config = db_->get_global_trading_config();
    EXPECT_TRUE(config.ok()) << config.error();
    EXPECT_TRUE(config.ok() && config->has_value());
    return config.ok() && *config ? **config : GlobalTradingConfig{};
  }
};

// The seeded row: the default record, except the columns that only their
// additions declare (live mode with one-second candles).
GlobalTradingConfig seeded_config() {
  GlobalTradingConfig c;
  // The record's own defaults are timeframe mode and 5 seconds, as the row written by the repair
  // test below shows.
  c.timeframe_mode = TimeframeMode::Live;
  c.timeframe_seconds = 1;
  return c;
}

TEST_F(GlobalConfigRow, NewFileReadsBackTheSeededRow) { EXPECT_EQ(read(), seeded_config()); }

TEST_F(GlobalConfigRow, SavedConfigurationReadsBackFieldForField) {
  GlobalTradingConfig c;
  c.buy_amount_sol = 0.35;
  c.max_trades_per_token = 2;
  c.max_concurrent_trades = 7;
  c.stop_loss_pct = 12.5;
  c.take_profit = TakeProfitConfig{"sell_all", 80.0, {{0.0, 0.0}}};
  c.trading_mode = "real";
  c.execution_mode = "jupiter";
  c.trading_enabled = false;
  c.max_age_minutes = 30.0;
  c.max_total_sol_at_risk = 1.25;
  c.trailing_stop_enabled = false;
  c.trailing_retrace_pct = 11.0;
  c.min_trailing_protection = 2.0;
  c.min_profit_for_trailing = 9.0;
  c.score_exit_threshold = 33.0;
  c.score_exit_enabled = false;
  c.priority_fee_sol = 0.0001;
  c.network_fee_sol = 0.00001;
  c.slippage_percentage = 3.0;
  c.max_spread_percentage = 4.0;
  // The seeded row holds live mode and 1 second, so these two values can only read back if the
  // save wrote them.
  c.timeframe_mode = TimeframeMode::Timeframe;
  c.timeframe_seconds = 15;
  c.buy_once_only = true;
  c.manual_trades_auto_sell_enabled = false;
  ASSERT_TRUE(db_->save_global_trading_config(c).ok());
  EXPECT_EQ(read(), c);
  // A round trip would also pass if writing and reading shared a wrong spelling, so the stored
  // texts are checked on their own.
  EXPECT_EQ(value("SELECT timeframe_mode FROM global_trading_config"), "'timeframe'");
  EXPECT_EQ(value("SELECT take_profit_config FROM global_trading_config"),
            R"('{"mode":"sell_all","sell_all_at_pct":80.0,"steps":[{"profit_pct":0.0,"sell_percentage":0.0}]}')");
}

TEST_F(GlobalConfigRow, SavingKeepsTheFirstCreationAndResetsUnlistedColumns) {
  // Values of 1 lie far from the clock, so it shows at once whether a save kept or renewed each
  // time. The threshold is not part of the saved record.
  run("UPDATE global_trading_config SET created_at = 1, updated_at = 1, min_entry_score_threshold = 77.0");
  const auto before = runtime::synced_now_ms();
  ASSERT_TRUE(db_->save_global_trading_config(read()).ok());
  // The second save checks that the creation time also survives a row that a save has already
  // rewritten.
  ASSERT_TRUE(db_->save_global_trading_config(read()).ok());
  EXPECT_EQ(value("SELECT created_at FROM global_trading_config"), "1");
  EXPECT_GE(std::stoll(value("SELECT updated_at FROM global_trading_config")), before);
  // The 77.0 set above is gone: a column that the save does not carry falls back to 50.0.
  EXPECT_EQ(value("SELECT min_entry_score_threshold FROM global_trading_config"), "50.0");

  run("DELETE FROM global_trading_config");
  ASSERT_TRUE(db_->save_global_trading_config(GlobalTradingConfig{}).ok());
  // With no earlier row to take it from, the creation time is the time of the save.
  EXPECT_GE(std::stoll(value("SELECT created_at FROM global_trading_config")), before);
}

TEST_F(GlobalConfigRow, StoredTextsAndNullsReadByTheirRules) {
  struct Case {
    const char* set;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*expect)(const GlobalTradingConfig&);
  };
  // Mode texts match by exact case: 'TimeFrame' reads as live just as the unknown 'weekly' does.
  // Take-profit text that is not JSON, or that lacks members, gives the whole default; the
  // "sell_all" of the incomplete object is not kept.
  const Case cases[] = {
      {"timeframe_mode = 'TimeFrame'", [](const GlobalTradingConfig& c) { EXPECT_EQ(c.timeframe_mode, TimeframeMode::Live); }},
      {"timeframe_mode = 'timeframe'",
       [](const GlobalTradingConfig& c) { EXPECT_EQ(c.timeframe_mode, TimeframeMode::Timeframe); }},
      {"timeframe_mode = 'weekly'", [](const GlobalTradingConfig& c) { EXPECT_EQ(c.timeframe_mode, TimeframeMode::Live); }},
      {"take_profit_config = 'not json'",
       [](const GlobalTradingConfig& c) { EXPECT_EQ(c.take_profit, TakeProfitConfig{}); }},
      {"take_profit_config = '{\"mode\":\"sell_all\"}'",
       [](const GlobalTradingConfig& c) { EXPECT_EQ(c.take_profit, TakeProfitConfig{}); }},
      {"score_exit_threshold = NULL", [](const GlobalTradingConfig& c) { EXPECT_EQ(c.score_exit_threshold, 40.0); }},
      {"score_exit_enabled = NULL, buy_once_only = NULL, manual_trades_auto_sell_enabled = NULL",
       [](const GlobalTradingConfig& c) {
         // NULL flags do not share one default: two read as true and buy_once_only as false.
         EXPECT_TRUE(c.score_exit_enabled);
         EXPECT_FALSE(c.buy_once_only);
         EXPECT_TRUE(c.manual_trades_auto_sell_enabled);
       }},
      {"priority_fee_sol = NULL, network_fee_sol = NULL, slippage_percentage = NULL, max_spread_percentage = NULL, "
       "timeframe_mode = NULL, timeframe_seconds = NULL",
       [](const GlobalTradingConfig& c) {
         EXPECT_EQ(c.priority_fee_sol, 0.00005);
         EXPECT_EQ(c.network_fee_sol, 0.000005);
         EXPECT_EQ(c.slippage_percentage, 1.0);
         EXPECT_EQ(c.max_spread_percentage, 10.0);
         // A NULL mode and length read as live and 1, like the seeded row and unlike the record's
         // own timeframe and 5.
         EXPECT_EQ(c.timeframe_mode, TimeframeMode::Live);
         EXPECT_EQ(c.timeframe_seconds, 1u);
       }},
      {"trading_enabled = 2, buy_once_only = -1", [](const GlobalTradingConfig& c) {
         // Any value but zero is true, negative ones included.
         EXPECT_TRUE(c.trading_enabled);
         EXPECT_TRUE(c.buy_once_only);
       }},
      {"buy_amount_sol = 1, max_age_minutes = 90", [](const GlobalTradingConfig& c) {
         // Whole numbers stored by SQL are accepted for fields that hold doubles.
         EXPECT_EQ(c.buy_amount_sol, 1.0);
         EXPECT_EQ(c.max_age_minutes, 90.0);
       }},
  };
  for (const auto& c : cases) {
    // The address difference is the case's position and gives each case its own file, so no change
    // carries over to the next. It needs c to be a reference into the array; a copy would break
    // it.
    open_fresh("-" + std::to_string(&c - cases));
    run(std::string("UPDATE global_trading_config SET ") + c.set);
    SCOPED_TRACE(c.set);
    c.expect(read());
  }

  // What was read as live mode is written back as "live".
  ASSERT_TRUE(db_->save_global_trading_config(read()).ok());
  EXPECT_EQ(value("SELECT timeframe_mode FROM global_trading_config"), "'live'");
}

TEST_F(GlobalConfigRow, UnreadableColumnsFailTheRead) {
  struct Case {
    const char* set;
    const char* error;
  };
  // The index in each message is the column's place in the query's result, counted from 0, so
  // reordering the selected columns changes these texts. A negative integer has the right type but
  // fails the range check, while 2.5 stays a real and 'high' stays text, so both fail on type.
  const Case cases[] = {
      {"max_trades_per_token = -1", "Integer -1 out of range at index 1"},
      {"max_concurrent_trades = 2.5", "Invalid column type Real at index: 2, name: max_concurrent_trades"},
      {"trading_mode = x'00'", "Invalid column type Blob at index: 5, name: trading_mode"},
      {"timeframe_seconds = -5", "Integer -5 out of range at index 20"},
      {"score_exit_threshold = 'high'", "Invalid column type Text at index: 11, name: score_exit_threshold"},
  };
  for (const auto& c : cases) {
    open_fresh("-" + std::to_string(&c - cases));
    run(std::string("UPDATE global_trading_config SET ") + c.set);
    auto config = db_->get_global_trading_config();
    ASSERT_FALSE(config.ok()) << c.set;
    EXPECT_EQ(config.error(), c.error);
    // The combined read passes the same error on. It repairs missing rows, not unreadable ones.
    auto answer = db_->get_trading_configuration();
    ASSERT_FALSE(answer.ok()) << c.set;
    EXPECT_EQ(answer.error(), c.error);
  }
}

TEST_F(GlobalConfigRow, NullInARequiredColumnFailsTheRead) {
  // The declared NOT NULL keeps NULLs out of a current table; an older one
  // without it can hold them.
  run("DROP TABLE global_trading_config");
  run("CREATE TABLE global_trading_config (id INTEGER PRIMARY KEY, buy_amount_sol REAL, max_trades_per_token "
      "INTEGER, max_concurrent_trades INTEGER, stop_loss_pct REAL, take_profit_config TEXT, trading_mode TEXT, "
      "execution_mode TEXT, trading_enabled BOOLEAN, max_age_minutes REAL, max_total_sol_at_risk REAL, "
      "trailing_stop_enabled BOOLEAN, score_exit_threshold REAL, score_exit_enabled BOOLEAN, trailing_retrace_pct "
      "REAL, min_trailing_protection REAL, min_profit_for_trailing REAL, priority_fee_sol REAL, network_fee_sol "
      "REAL, slippage_percentage REAL, timeframe_mode TEXT, timeframe_seconds INTEGER, max_spread_percentage REAL, "
      "buy_once_only BOOLEAN, manual_trades_auto_sell_enabled BOOLEAN)");
  // Nearly every column is left NULL, yet the error names one: the read stops at the first it
  // meets. Its index is 0 although id comes first in the table, because the index follows the
  // query and not the table.
  run("INSERT INTO global_trading_config (id, take_profit_config, max_trades_per_token) VALUES (1, '{}', 1)");
  auto config = db_->get_global_trading_config();
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error(), "Invalid column type Null at index: 0, name: buy_amount_sol");
}

TEST_F(GlobalConfigRow, TradingConfigurationAnswer) {
  auto answer = db_->get_trading_configuration();
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The items come in key order, so the match below fixes both the exact set of members and their
  // sorting.
  std::vector<std::string> members;
  for (const auto& item : answer->items()) members.push_back(item.key());
  EXPECT_THAT(members, ElementsAre("active_strategy", "global_config", "strategy_configs"));
  EXPECT_EQ((*answer)["active_strategy"], "bollinger");
  EXPECT_EQ((*answer)["global_config"], seeded_config().to_value());

  // The expected value is built from the default strategies themselves, so it follows them when
  // one is added or changed.
  nlohmann::json expected_strategies = nlohmann::json::object();
  for (const auto& [name, parameters] : config::default_strategy_configs().strategies) {
    expected_strategies[name] = parameters.to_value();
  }
  EXPECT_EQ((*answer)["strategy_configs"], expected_strategies);
  EXPECT_THAT(answer->dump(), StartsWith(R"({"active_strategy":"bollinger","global_config":{)"));
}

TEST_F(GlobalConfigRow, TradingConfigurationRepairsMissingRows) {
  run("DELETE FROM global_trading_config; DELETE FROM strategy_configs; DELETE FROM active_strategy");
  ::testing::internal::CaptureStdout();
  auto answer = db_->get_trading_configuration();
  // The output is collected before the first assertion, since an early return would leave stdout
  // captured for the tests that follow.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.ok()) << answer.error();

  // The exact match also shows that filling in the other missing rows prints nothing.
  EXPECT_EQ(out, "⚠️ [DB-GET-CONFIG] No active strategy in DB, falling back to 'rsi'\n");
  EXPECT_EQ((*answer)["active_strategy"], "rsi");
  EXPECT_EQ((*answer)["global_config"], GlobalTradingConfig{}.to_value());
  EXPECT_EQ((*answer)["strategy_configs"].size(), config::default_strategy_configs().strategies.size());

  EXPECT_EQ(read(), GlobalTradingConfig{});
  // The repair stores the record's own defaults, so the row now has timeframe and 5, not the live
  // mode and 1 second of a newly seeded file.
  EXPECT_EQ(value("SELECT timeframe_mode || ' ' || timeframe_seconds || ' ' || stop_loss_pct "
                  "FROM global_trading_config"),
            "'timeframe 5 20.0'");
  EXPECT_EQ(value("SELECT COUNT(*) FROM strategy_configs"),
            std::to_string(config::default_strategy_configs().strategies.size()));
  // The 'rsi' fallback is only answered and never stored, unlike the other two repairs.
  EXPECT_EQ(value("SELECT COUNT(*) FROM active_strategy"), "0");
}

TEST_F(GlobalConfigRow, TradingConfigurationFailsOnACorruptStrategyRow) {
  // Broken JSON in a strategy row fails the whole answer, whereas broken take-profit text above
  // quietly reads as the default.
  run("UPDATE strategy_configs SET custom_params = '{oops' WHERE strategy_name = 'rsi'");
  auto answer = db_->get_trading_configuration();
  ASSERT_FALSE(answer.ok());
  EXPECT_THAT(answer.error(), StartsWith("Invalid column type Text at index: 2, name: JSON parse error: "));
}

}  // namespace
}  // namespace quorvel::database
