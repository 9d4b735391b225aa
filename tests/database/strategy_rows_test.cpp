/*
 * Exercises the stored strategies in two ways. The StrategyRows tests call the getters and setters
 * of one open database and use raw SQL to plant rows or to see columns the getters do not return.
 * The StrategyMigration tests open a file once to fill it, alter a row on a raw connection and
 * open it again, because the stored parameters are brought up to date during opening; they judge
 * the result by the rows and by the log.
 */
#include <gmock/gmock.h>

#include "config/trading_configuration.hpp"
#include "database/database.hpp"
#include "runtime/synced_clock.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"

namespace quorvel::database {
namespace {

using ::testing::StartsWith;
using config::StrategyParameters;
using namespace quorvel::database::testing;

using StrategyRows = FreshDatabase;

TEST_F(StrategyRows, ActiveStrategyIsStoredAsGiven) {
  for (const std::string name : {"macd", "", "Not-Built-In"}) {
    // The column's default writes seconds, near 1.7e9, while this clock gives milliseconds, near
    // 1.7e12. The comparison below therefore also fails if the setter leaves updated_at to the
    // default.
    const auto before = runtime::synced_now_ms();
    ASSERT_TRUE(db_->set_active_strategy(name).ok());
    auto read = db_->get_active_strategy();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, name);
    EXPECT_GE(std::stoll(value("SELECT updated_at FROM active_strategy WHERE id = 1")), before);
  }
  // A missing row is a successful read without a value, not an error; a stored empty name, as in
  // the loop, is still a value.
  run("DELETE FROM active_strategy");
  auto missing = db_->get_active_strategy();
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, std::nullopt);
}

TEST_F(StrategyRows, SavingReplacesTheRowButKeepsItsFirstCreation) {
  // Plants values that a save treats differently: created_at is carried over and stays 1, but
  // take_profit_pct, which is not among the saved parameters, falls back from 99.0 to the column
  // default 25.0.
  run("UPDATE strategy_configs SET created_at = 1, updated_at = 1, take_profit_pct = 99.0 "
      "WHERE strategy_name = 'rsi'");
  const auto before = runtime::synced_now_ms();
  ASSERT_TRUE(db_->save_strategy_config("rsi", {12.5, {{"b", 2}, {"a", 1.5}}}).ok());

  EXPECT_EQ(value("SELECT created_at FROM strategy_configs WHERE strategy_name = 'rsi'"), "1");
  EXPECT_GE(std::stoll(value("SELECT updated_at FROM strategy_configs WHERE strategy_name = 'rsi'")), before);
  // Given as b, a but stored as a, b: nlohmann::json keeps object keys sorted, so the text does
  // not depend on the order of the caller's keys.
  EXPECT_EQ(value("SELECT custom_params FROM strategy_configs WHERE strategy_name = 'rsi'"), R"('{"a":1.5,"b":2}')");
  EXPECT_EQ(value("SELECT take_profit_pct FROM strategy_configs WHERE strategy_name = 'rsi'"), "25.0");
  auto read = db_->get_strategy_config("rsi");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, (StrategyParameters{12.5, {{"a", 1.5}, {"b", 2}}}));

  ASSERT_TRUE(db_->save_strategy_config("brand_new", {1.0, nlohmann::json::object()}).ok());
  EXPECT_GE(std::stoll(value("SELECT created_at FROM strategy_configs WHERE strategy_name = 'brand_new'")), before);
}

TEST_F(StrategyRows, ReadsAnyJsonValueAndListsInByteOrder) {
  run("DELETE FROM strategy_configs");
  // custom_params may be any JSON value, with blanks around it, not just an object. 'Zeta' comes
  // first in the list because byte order puts Z (0x5A) before a (0x61). The integer 1 is stored as
  // 1.0 in the REAL column.
  run("INSERT INTO strategy_configs (strategy_name, entry_threshold, custom_params) VALUES "
      "('alpha', 1, '42'), ('Zeta', 2.5, '[1,2]'), ('beta', 3.0, ' {\"k\": \"v\"} ')");

  auto all = db_->get_all_strategy_configs();
  ASSERT_TRUE(all.ok()) << all.error();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0], (std::pair<std::string, StrategyParameters>{"Zeta", {2.5, nlohmann::json::array({1, 2})}}));
  EXPECT_EQ((*all)[1], (std::pair<std::string, StrategyParameters>{"alpha", {1.0, 42}}));
  EXPECT_EQ((*all)[2], (std::pair<std::string, StrategyParameters>{"beta", {3.0, {{"k", "v"}}}}));

  auto missing = db_->get_strategy_config("gamma");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, std::nullopt);
}

TEST_F(StrategyRows, UnreadableRowsFailWithTheColumnError) {
  struct Case {
    const char* update;
    const char* one_error;  // get_strategy_config('rsi')
    const char* all_error;  // get_all_strategy_configs
  };
  // The column index is one higher in the list query, where the strategy name comes first. 'high'
  // can be planted because a REAL column keeps text it cannot convert. The errors are matched by
  // their start, as the JSON parser's own message follows.
  const Case cases[] = {
      {"UPDATE strategy_configs SET custom_params = 'not json' WHERE strategy_name = 'rsi'",
       "Invalid column type Text at index: 1, name: JSON parse error: ",
       "Invalid column type Text at index: 2, name: JSON parse error: "},
      {"UPDATE strategy_configs SET entry_threshold = 'high' WHERE strategy_name = 'rsi'",
       "Invalid column type Text at index: 0, name: entry_threshold",
       "Invalid column type Text at index: 1, name: entry_threshold"},
  };
  for (const auto& c : cases) {
    open_fresh("-" + std::to_string(&c - cases));
    run(c.update);
    auto one = db_->get_strategy_config("rsi");
    ASSERT_FALSE(one.ok()) << c.update;
    EXPECT_THAT(one.error(), StartsWith(c.one_error));
    auto all = db_->get_all_strategy_configs();
    ASSERT_FALSE(all.ok()) << c.update;
    EXPECT_THAT(all.error(), StartsWith(c.all_error));
    // One unreadable row fails the whole list, but single reads of other strategies still work.
    EXPECT_TRUE(db_->get_strategy_config("bollinger").ok()) << c.update;
  }
}

TEST_F(StrategyRows, NewFileHoldsEveryBuiltInStrategy) {
  const auto builtins = config::default_strategy_configs().strategies;
  auto all = db_->get_all_strategy_configs();
  ASSERT_TRUE(all.ok());
  // Names are the primary key, so equal sizes plus each stored name being a built-in mean the two
  // sets are the same.
  ASSERT_EQ(all->size(), builtins.size());
  for (const auto& [name, parameters] : *all) {
    ASSERT_TRUE(builtins.count(name)) << name;
    EXPECT_EQ(parameters, builtins.at(name)) << name;
  }
}

// The stored parameters of "degen", whose built-in ones are the three
// ignore_* flags set to true, before and after the next opening.
TEST(StrategyMigration, StoredParametersAreBroughtUpToTheBuiltIns) {
  const std::string all_true =
      R"('{"ignore_stop_loss":true,"ignore_take_profit":true,"ignore_trailing_stop":true}')";
  struct Case {
    const char* stored;
    std::string expected;
    const char* log;
  };
  // In an object the stored values win, missing flags are added and unknown keys such as "mine"
  // stay. Blank text or {} is replaced by the built-ins, and so is unparsable text, though that is
  // logged as a merge. Valid JSON that is not an object is left alone.
  const Case cases[] = {
      {R"({"ignore_stop_loss":false})",
       R"('{"ignore_stop_loss":false,"ignore_take_profit":true,"ignore_trailing_stop":true}')",
       "Strategy 'degen' missing keys - merging with defaults"},
      {R"({"mine":7,"ignore_take_profit":false})",
       R"('{"ignore_stop_loss":true,"ignore_take_profit":false,"ignore_trailing_stop":true,"mine":7}')",
       "Strategy 'degen' missing keys - merging with defaults"},
      {"  {}  ", all_true, "Strategy 'degen' has empty params, updating with defaults"},
      {"", all_true, "Strategy 'degen' has empty params, updating with defaults"},
      {"not json", all_true, "Strategy 'degen' missing keys - merging with defaults"},
      {"[1,2]", "'[1,2]'", "Strategy 'degen' already has all params up-to-date"},
      {"42", "'42'", "Strategy 'degen' already has all params up-to-date"},
  };
  for (const auto& c : cases) {
    const auto path = fresh_db_path("-" + std::to_string(&c - cases));
    ASSERT_TRUE(Database::open(path).ok());
    {
      auto raw = raw_connection(path);
      SQLite::Statement update(raw, "UPDATE strategy_configs SET custom_params = ?1, entry_threshold = 99.0 "
                                    "WHERE strategy_name = 'degen'");
      update.bind(1, c.stored);
      update.exec();
    }
    quorvel::testing::LogCapture log;
    ASSERT_TRUE(Database::open(path).ok());
    auto raw = raw_connection(path);
    EXPECT_EQ(quoted(raw, "SELECT custom_params FROM strategy_configs WHERE strategy_name = 'degen'"), c.expected)
        << c.stored;
    // A rewritten row also takes the built-in threshold, 0.0, so the planted 99.0 survives only
    // where nothing was written. For "[1,2]" both conditions are false and 99.0 is expected.
    const bool rewritten = c.expected == all_true || std::string(c.log).find("merging") != std::string::npos;
    EXPECT_EQ(quoted(raw, "SELECT entry_threshold FROM strategy_configs WHERE strategy_name = 'degen'"),
              rewritten ? "0.0" : "99.0")
        << c.stored;
    EXPECT_EQ(log.count(std::string("INFO  quorvel_v2_lib::database] 🔧 [DB-MIGRATION] ") + c.log), 1u) << c.stored;
  }
}

TEST(StrategyMigration, LogsEveryStrategyAndGoesOnPastAnUnreadableRow) {
  const auto path = fresh_db_path();
  const auto builtins = config::default_strategy_configs().strategies;
  {
    quorvel::testing::LogCapture log;
    ASSERT_TRUE(Database::open(path).ok());
    // The 6 is literal and must follow the number of built-ins; the counts below adjust through
    // builtins.size().
    EXPECT_EQ(log.count("🔧 [DB-MIGRATION] Starting strategy migration with 6 default strategies"), 1u);
    EXPECT_EQ(log.count("🔧 [DB-MIGRATION] Processing strategy: "), builtins.size());
    EXPECT_EQ(log.count("doesn't exist, creating with defaults"), builtins.size());
    EXPECT_TRUE(log.contains("🔧 [DB-MIGRATION] Strategy 'rsi' doesn't exist, creating with defaults"));
    EXPECT_EQ(log.count("🔧 [DB-MIGRATION] Strategy migration completed"), 1u);
  }
  // A TEXT column keeps a blob as a blob, so the row fails on its type before any parsing. The
  // other strategies must still be processed, hence size() - 1 below.
  raw_connection(path).exec("UPDATE strategy_configs SET custom_params = x'7b7d' WHERE strategy_name = 'rsi'");
  quorvel::testing::LogCapture log;
  ASSERT_TRUE(Database::open(path).ok());
  EXPECT_TRUE(log.contains("WARN  quorvel_v2_lib::database] 🔧 [DB-MIGRATION] Error processing strategy 'rsi': "
                           "Invalid column type Blob at index: 0, name: custom_params"));
  EXPECT_EQ(log.count("already has all params up-to-date"), builtins.size() - 1);
  EXPECT_EQ(log.count("🔧 [DB-MIGRATION] Strategy migration completed"), 1u);
}

}  // namespace
}  // namespace quorvel::database
