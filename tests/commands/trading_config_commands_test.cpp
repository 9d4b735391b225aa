// The trading configuration reads, the strategy saves, the MACD periods and
// the single config reads, as a page calls them on a real quorvel.db.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "cache/token_calculation.hpp"
#include "config/trading_configuration.hpp"
#include "support/command_call.hpp"
#include "trading_config_fixture.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using ::testing::StartsWith;
using namespace testing;

using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// Adds short forms of the strategy and MACD commands to the fixture, and reads of the rows behind
// them, so a test can compare the answer with what was stored.
class TradingConfigTableTest : public TradingConfigCommandsTest {
 protected:
  // The value comes back written as an SQL literal: text keeps its single quotes, as in '{}', and
  // a real number shows its decimal, as in 65.0. The column and name are pasted into the query as
  // they stand.
  std::string strategy_column(const std::string& column, const std::string& name) const {
    return stored("SELECT " + column + " FROM strategy_configs WHERE strategy_name = '" + name + "'");
  }
  std::string active() const { return stored("SELECT strategy_name FROM active_strategy WHERE id = 1"); }
  // Takes any JSON as the config, so tests can also send shapes the command must refuse.
  json update_strategy(const std::string& name, json config) {
    return call("update_strategy_config", {{"strategyName", name}, {"config", std::move(config)}});
  }
  // The periods are JSON and not integers, which lets a test send 12.0 or -26 and see how the
  // command reads them.
  json macd(json fast, json slow, json signal) {
    return call("update_macd_config", {{"fastPeriod", std::move(fast)}, {"slowPeriod", std::move(slow)},
                                       {"signalPeriod", std::move(signal)}});
  }
};

// ---- get_trading_configuration

TEST_F(TradingConfigTableTest, TheWholeConfigurationWithWhatIsMissingFilledAndStored) {
  // Empties all three tables, so each part of the answer has to come from the built-in defaults.
  sql("DELETE FROM global_trading_config; DELETE FROM active_strategy; DELETE FROM strategy_configs");
  const json first = call("get_trading_configuration");
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  EXPECT_EQ(first["ok"]["global_config"], config::GlobalTradingConfig{}.to_value());
  EXPECT_EQ(first["ok"]["active_strategy"], "rsi");
  // Built from the same defaults the command should use, so adding a strategy or changing a
  // parameter needs no edit here.
  json built_in = json::object();
  for (const auto& [name, parameters] : config::default_strategy_configs().strategies) {
    built_in[name] = parameters.to_value();
  }
  EXPECT_EQ(first["ok"]["strategy_configs"], built_in);
  EXPECT_TRUE(log.contains(R"(📊 [CONFIG-GET] Current trading mode from DB: "simulation")"));
  // The defaults were stored; the active strategy was not.
  EXPECT_EQ(stored("SELECT COUNT(*) FROM global_trading_config"), "1");
  EXPECT_EQ(stored("SELECT COUNT(*) FROM strategy_configs"), std::to_string(built_in.size()));
  // The second call finds the rows stored by the first. An equal answer shows that the defaults
  // survive being written and read back.
  EXPECT_EQ(call("get_trading_configuration"), first);

  // Now that rows exist, they must win over the defaults: bollinger over rsi, and real over
  // simulation.
  sql("INSERT INTO active_strategy (id, strategy_name) VALUES (1, 'bollinger')");
  set_mode("real");
  const json stored_rows = call("get_trading_configuration");
  EXPECT_EQ(stored_rows["ok"]["active_strategy"], "bollinger");
  EXPECT_EQ(stored_rows["ok"]["global_config"]["trading_mode"], "real");
}

// ---- strategies

TEST_F(TradingConfigTableTest, StrategyParametersAreStoredAsTheyCameAndReadBackByExactName) {
  // The unknown key "extra" is accepted but dropped, as the read below shows. The integer
  // threshold 65 is stored as the real number 65.0.
  EXPECT_EQ(update_strategy("custom", {{"entry_threshold", 65}, {"custom_params", json::object()}, {"extra", 1}}),
            ok(nullptr));
  EXPECT_EQ(strategy_column("entry_threshold", "custom"), "65.0");
  EXPECT_EQ(strategy_column("custom_params", "custom"), "'{}'");
  EXPECT_EQ(call("get_strategy_config", {{"strategyName", "custom"}}),
            ok({{"custom_params", json::object()}, {"entry_threshold", 65.0}}));

  // A second save keeps the first creation time.
  sql("UPDATE strategy_configs SET created_at = 7, updated_at = 7 WHERE strategy_name = 'custom'");
  const json params{{"period", 14}, {"unread_by_any_strategy", "kept"}};
  // The config may also come as an array, with the threshold first and the parameters second. A
  // parameter that no strategy reads is kept all the same.
  EXPECT_EQ(update_strategy("custom", json::array({70.5, params})), ok(nullptr));
  EXPECT_EQ(strategy_column("created_at", "custom"), "7");
  EXPECT_NE(strategy_column("updated_at", "custom"), "7");
  EXPECT_EQ(call("get_strategy_config", {{"strategyName", "custom"}}),
            ok({{"custom_params", params}, {"entry_threshold", 70.5}}));

  // A built-in strategy without its row is not found either.
  sql("DELETE FROM strategy_configs WHERE strategy_name = 'momentum'");
  // A lookup uses only the stored rows: momentum is gone, with no fallback to its defaults, and
  // Custom differs from the stored custom by case.
  for (const char* name : {"momentum", "Custom"}) {
    EXPECT_EQ(call("get_strategy_config", {{"strategyName", name}}),
              err("Strategy '" + std::string(name) + "' not found"));
  }
}

TEST_F(TradingConfigTableTest, UndecodableStrategyParametersAreRefusedAndNothingStored) {
  // In order: no parameters, no threshold, a threshold given as text, an array one element short,
  // and two values that are neither object nor array.
  const std::vector<json> refused = {
      {{"entry_threshold", 60}},
      {{"custom_params", json::object()}},
      {{"entry_threshold", "60"}, {"custom_params", json::object()}},
      json::array({60}),
      json(60),
      json(nullptr),
  };
  for (const json& config : refused) {
    SCOPED_TRACE(config.dump());
    const json answer = update_strategy("custom", config);
    // If the save were accepted there would be no "err" key, and the empty default would fail this
    // match.
    EXPECT_THAT(answer.value("err", ""), StartsWith("Invalid strategy config format: "));
  }
  EXPECT_EQ(stored("SELECT COUNT(*) FROM strategy_configs WHERE strategy_name = 'custom'"), "0");
}

TEST_F(TradingConfigTableTest, AnActiveStrategyMustBeStoredFirst) {
  // An unknown name is refused before the active row is touched, so it still names bollinger, the
  // strategy the test database starts with.
  EXPECT_EQ(call("set_active_strategy", {{"strategyName", "x"}}), err("Strategy 'x' not found"));
  EXPECT_EQ(active(), "'bollinger'");

  ASSERT_EQ(update_strategy("custom", {{"entry_threshold", 50}, {"custom_params", json::object()}}), ok(nullptr));
  // No trading system runs in this test, so the command ends in an error, but only after it has
  // stored the new name. The caller sees a failure while the active strategy has changed.
  EXPECT_EQ(call("set_active_strategy", {{"strategyName", "custom"}}), err("Trading system not initialized"));
  EXPECT_EQ(active(), "'custom'");
}

// ---- MACD

TEST_F(TradingConfigTableTest, MacdPeriodsAreCheckedStoredAndAnnounced) {
  struct Case {
    json fast, slow, signal;
    json answer;
  };
  // Equal periods are refused as well as reversed ones. The second row breaks two rules, and its
  // answer shows that fast against slow is checked before the signal. A whole number written as
  // 12.0 is still a float and is refused.
  const std::vector<Case> cases = {
      {12, 12, 9, err("Fast period must be less than slow period")},
      {30, 12, 0, err("Fast period must be less than slow period")},
      {12, 26, 0, err("Signal period must be greater than 0")},
      {12.0, 26, 9, err("invalid args `fastPeriod` for command `update_macd_config`: invalid type: floating point "
                        "`12.0`, expected u64")},
      {12, -26, 9, err("invalid args `slowPeriod` for command `update_macd_config`: invalid value: integer `-26`, "
                       "expected u64")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    EXPECT_EQ(macd(c.fast, c.slow, c.signal), c.answer);
  }
  EXPECT_EQ(call("update_macd_config", {{"fastPeriod", 12}, {"slowPeriod", 26}}),
            err("invalid args `signalPeriod` for command `update_macd_config`: command update_macd_config missing "
                "required key signalPeriod"));
  // None of the refused calls may have left a row or sent an event, so the single event counted
  // below belongs to the valid save.
  EXPECT_EQ(stored("SELECT COUNT(*) FROM custom_configs"), "0");
  EXPECT_TRUE(events->sent().empty());

  EXPECT_EQ(macd(12, 26, 9), ok("MACD configuration updated: (12, 26, 9)"));
  // The event carries the record itself as an object, not the text of the answer.
  const json record{{"fast_period", 12}, {"slow_period", 26}, {"signal_period", 9}};
  ASSERT_EQ(events->sent().size(), 1u);
  EXPECT_EQ(events->sent()[0].event, "macd-config-updated");
  EXPECT_EQ(events->sent()[0].value, record);
  EXPECT_TRUE(log.contains("MACD config updated - tokens will recalculate on next update"));

  // The last save is the one row; the extremes are stored as they came and
  // the token records fall back to safe periods for them.
  const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  // Only the order of fast and slow and a signal of 0 are checked, so 0 and the largest u64 pass.
  // The second save replaces the first under the same key.
  EXPECT_EQ(macd(0, largest, 1), ok("MACD configuration updated: (0, 18446744073709551615, 1)"));
  EXPECT_EQ(stored("SELECT COUNT(*) FROM custom_configs WHERE key = 'macd_parameters'"), "1");
  const json extremes{{"fast_period", 0}, {"slow_period", largest}, {"signal_period", 1}};
  // Read back through the pool as JSON, which shows that the largest u64 returns exactly and is
  // not rounded to a floating point number.
  const runtime::Result<std::optional<json>> saved = runtime::block_on(pool->get_custom_config("macd_parameters"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, extremes);
  // The stored fast and slow periods are replaced by the defaults when the record is turned into
  // indicator settings, while the signal of 1 is usable and kept.
  const indicators::IndicatorParams params = cache::indicator_params_from(*saved);
  EXPECT_EQ(params.macd_fast_period, cache::kDefaultMacdFast);
  EXPECT_EQ(params.macd_slow_period, cache::kDefaultMacdSlow);
  EXPECT_EQ(params.macd_signal_period, 1u);
}

TEST_F(TradingConfigTableTest, MacdConfigurationWithTheEntryFilters) {
  // The whole answer when no MACD record is stored: built-in periods and built-in entry filters.
  const json built_in{{"fast_period", 30},           {"slow_period", 100},      {"signal_period", 50},
                      {"min_transaction_count", 19.0}, {"min_total_volume", 13.8}, {"max_candles_since_cross", 2},
                      {"min_market_cap", 8000}};
  // The filter "high" is text on purpose, to show that a value is passed on without a type check.
  // "period" is no entry filter and must not appear in the answer.
  const json bollinger_filters{{"min_market_cap", 20000}, {"min_total_volume", "high"}, {"period", 20}};
  ASSERT_EQ(update_strategy("bollinger", {{"entry_threshold", 60}, {"custom_params", bollinger_filters}}), ok(nullptr));
  EXPECT_EQ(call("get_macd_config"), ok(built_in)) << "Bollinger's filters count only beside a stored record";

  ASSERT_EQ(macd(12, 26, 9), ok("MACD configuration updated: (12, 26, 9)"));
  // Only what was saved changes. Bollinger's parameters name neither min_transaction_count nor
  // max_candles_since_cross, so these two keep their built-in values.
  json expected = built_in;
  expected["fast_period"] = 12;
  expected["slow_period"] = 26;
  expected["signal_period"] = 9;
  expected["min_market_cap"] = 20000;
  expected["min_total_volume"] = "high";
  EXPECT_EQ(call("get_macd_config"), ok(expected)) << "Bollinger active";
  // The JSON library treats 19 and 19.0 as equal, so the comparison above would not notice an
  // integer. The type is checked on its own.
  EXPECT_EQ(call("get_macd_config")["ok"]["min_transaction_count"].type(), json::value_t::number_float);

  // With another strategy active the saved periods stay, but the filters go back to the built-in
  // 8000 and 13.8.
  json defaults = expected;
  defaults["min_market_cap"] = 8000;
  defaults["min_total_volume"] = 13.8;
  // Written straight to the table, because set_active_strategy would refuse Bollinger, which has
  // no row. The capital letter shows that the name is matched exactly.
  for (const char* other : {"rsi", "Bollinger"}) {
    sql(std::string("UPDATE active_strategy SET strategy_name = '") + other + "' WHERE id = 1");
    EXPECT_EQ(call("get_macd_config"), ok(defaults)) << other;
  }
}

// ---- single reads

TEST_F(TradingConfigTableTest, ConfigValuesAreAnsweredAsStored) {
  // The value happens to be JSON, but it is answered as a string and not parsed into an object.
  sql(R"(INSERT INTO config (key, value) VALUES ('accepted_tos_v1:K', '{"accepted":true}'))");
  EXPECT_EQ(call("get_config", {{"key", "accepted_tos_v1:K"}}), ok(R"({"accepted":true})"));
  // Keys are matched with their case. A key without a row gives null, not an error.
  EXPECT_EQ(call("get_config", {{"key", "ACCEPTED_TOS_V1:K"}}), ok(nullptr));
  EXPECT_EQ(call("get_config", {{"key", "missing"}}), ok(nullptr));
  EXPECT_EQ(call("get_config", {{"key", 5}}),
            err("invalid args `key` for command `get_config`: invalid type: integer `5`, expected a string"));
}

TEST_F(TradingConfigTableTest, TheTradingModeIsVerifiedAsStored) {
  sql("UPDATE global_trading_config SET trading_enabled = 0 WHERE id = 1");
  set_mode("real");
  // "verified" means that the configuration was found and read. It is true here although trading
  // is disabled.
  EXPECT_EQ(call("verify_trading_mode"),
            ok({{"timestamp", kNowMs}, {"trading_enabled", false}, {"trading_mode", "real"}, {"verified", true}}));
  EXPECT_TRUE(log.contains("🔍 [VERIFY-MODE] Trading mode verified: real"));

  sql("DELETE FROM global_trading_config");
  // Drops the line logged by the successful call, so the check below sees only what the failed one
  // logs.
  log.clear();
  EXPECT_EQ(call("verify_trading_mode"), err("No configuration found"));
  EXPECT_THAT(log.messages("quorvel_v2_lib::modules::commands"), ::testing::IsEmpty());
}

TEST_F(TradingConfigTableTest, ARadarSyncCountsTheStoredMetadataAndTellsTheFrontEnd) {
  EXPECT_EQ(call("force_radar_sync"), ok(0));
  sql("INSERT INTO tokens_metadata (mint, uri, fetched_at) VALUES ('a', 'u', 1), ('b', 'u', 1)");
  // The answer is the number of metadata rows, and the event carries the same number. With no rows
  // the command still succeeds and still sends its event, as the first call shows.
  EXPECT_EQ(call("force_radar_sync"), ok(2));
  const auto sent = events->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].event, "cache-force-refresh");
  EXPECT_EQ(sent[0].value, (json{{"metadata_count", 0}, {"timestamp", kNowMs}}));
  EXPECT_EQ(sent[1].value, (json{{"metadata_count", 2}, {"timestamp", kNowMs}}));

  // Without an emitter the command still answers the count. The recorder keeps its two events, so
  // nothing more was sent.
  events::set_event_emitter(nullptr);
  EXPECT_EQ(call("force_radar_sync"), ok(2));
  EXPECT_EQ(events->sent().size(), 2u);
}

// ---- before start-up and with the pool's workers gone

TEST_F(TradingConfigTableTest, EachCommandAnswersItsOwnTextWithoutAPoolOrItsWorkers) {
  // One command with valid arguments and the two errors expected from it: first with no App, then
  // with an App whose pool has no workers.
  struct Case {
    const char* command;
    json args;
    const char* no_app;
    const char* workers_gone;
  };
  // Shared by three commands. Those that need only the name ignore the config beside it.
  const json strategy_args{{"strategyName", "rsi"}, {"config", {{"entry_threshold", 1}, {"custom_params", json::object()}}}};
  // The texts differ on purpose: each command puts its own words, or none, before the error, and
  // the pool says either "disconnected" or "not available". Copy the exact text when a command is
  // added.
  const std::vector<Case> cases = {
      {"get_trading_configuration", json::object(), "App not initialized",
       "Failed to get trading configuration: Database pool disconnected"},
      {"get_strategy_config", strategy_args, "App not initialized",
       "Failed to get strategy config: Database pool disconnected"},
      {"update_strategy_config", strategy_args, "App not initialized", "Database pool disconnected"},
      {"set_active_strategy", strategy_args, "App not initialized",
       "Failed to get strategy config: Database pool disconnected"},
      {"update_macd_config", {{"fastPeriod", 1}, {"slowPeriod", 2}, {"signalPeriod", 3}}, "App not initialized",
       "Failed to save MACD config: Database pool not available"},
      {"get_macd_config", json::object(), "App not initialized", "Failed to get MACD config: Database pool not available"},
      {"get_config", {{"key", "k"}}, "App not initialized", "Failed to get config: Database pool not available"},
      {"verify_trading_mode", json::object(), "App not initialized", "Failed to get config: Database pool disconnected"},
      {"force_radar_sync", json::object(), "App not initialized",
       "Failed to force radar sync: Database pool disconnected"},
      {"update_global_trading_config", {{"config", config_in("real")}}, "App not initialized",
       "Failed to get old config: Database pool disconnected"},
  };
  app_access::clear_global_app();
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), err(c.no_app)) << c.command;

  app::App app;
  // The pool exists but nothing serves its requests, so commands get past the App check and fail
  // at their first database call.
  app.db_pool = std::make_shared<database::DatabasePool>(database::testing::pool_without_workers());
  app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), err(c.workers_gone)) << c.command;
  // Even with the workers gone the missing argument is what gets reported, so arguments are
  // decoded before the pool is used.
  EXPECT_EQ(call("update_global_trading_config", json::object()),
            err("invalid args `config` for command `update_global_trading_config`: command "
                "update_global_trading_config missing required key config"));
}

}  // namespace
}  // namespace quorvel::commands
