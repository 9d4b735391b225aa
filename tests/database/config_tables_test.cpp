/*
 * Checks what opening a database file does to its configuration tables: seeding a new file,
 * filling in missing rows, and bringing files with older tables up to the current schema. The
 * tests share one pattern: prepare a file through a raw SQLite connection, close that connection,
 * run Database::open, then inspect the result through another raw connection. Values are compared
 * in SQLite's quoted form, which tells text from numbers and NULL. Several tests open the same
 * file again, because an opening must neither repeat a finished conversion nor overwrite what the
 * user has changed since.
 */
#include <ctime>
#include <set>

#include <gmock/gmock.h>

#include "database/database.hpp"
#include "support/db_files.hpp"

namespace quorvel::database {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace quorvel::database::testing;

// The take-profit text a rebuilt older global table ends up with. The single quotes inside the raw
// string belong to the quoted form that the comparisons use.
constexpr const char* kSellAllText =
    R"('{"mode":"sell_all","sell_all_at_pct":50.0,"steps":[{"profit_pct":0.0,"sell_percentage":0.0}]}')";
// The take-profit text seeded into a new file: four steps that each sell 25 percent, 100 in all.
// It differs from the sell-all text above, so a test can tell a seeded row from a rebuilt one.
constexpr const char* kPartialStepsText =
    R"('{"mode":"partial_steps","sell_all_at_pct":50.0,"steps":[{"profit_pct":15.0,"sell_percentage":25.0},)"
    R"({"profit_pct":35.0,"sell_percentage":25.0},{"profit_pct":75.0,"sell_percentage":25.0},)"
    R"({"profit_pct":150.0,"sell_percentage":25.0}]}')";

struct Cell {
  // Pasted into the SELECT as it stands, so it must be a plain column name.
  const char* column;
  // Expected value as SQL would write it: 'local' with its quotes for text, 20.0 for a real, 1 for
  // an integer.
  std::string quoted;
};

// Reads one column per query from the row with id 1, so each mismatch is reported under its own
// column name and the remaining columns are still checked.
void expect_global_row(SQLite::Database& db, const std::vector<Cell>& cells) {
  for (const auto& cell : cells) {
    EXPECT_EQ(quoted(db, std::string("SELECT ") + cell.column + " FROM global_trading_config WHERE id = 1"),
              cell.quoted)
        << cell.column;
  }
}

// Opens the file and gives back what that printed. The opened database is local to this function,
// so it is gone before the caller looks at the file. The check is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
std::string stdout_of_open(const std::string& path) {
  ::testing::internal::CaptureStdout();
  auto db = Database::open(path);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(db.ok()) << db.error();
  return out;
}

// Pins the seeds of a new file column by column; changing a default in the program means changing
// it here as well.
TEST(ConfigSeeds, NewFileGetsTheSeededRowsAndKeys) {
  const auto path = fresh_db_path();
  const long long before = std::time(nullptr);
  ASSERT_TRUE(Database::open(path).ok());
  const long long after = std::time(nullptr);

  auto db = raw_connection(path);
  expect_global_row(db, {{"buy_amount_sol", "0.1"},
                         {"max_trades_per_token", "1"},
                         {"max_concurrent_trades", "3"},
                         {"stop_loss_pct", "20.0"},
                         {"take_profit_config", kPartialStepsText},
                         {"trading_mode", "'simulation'"},
                         {"execution_mode", "'local'"},
                         {"trading_enabled", "1"},
                         {"max_age_minutes", "1460.0"},
                         {"max_total_sol_at_risk", "5.0"},
                         {"trailing_stop_enabled", "1"},
                         {"trailing_retrace_pct", "20.0"},
                         {"min_trailing_protection", "5.0"},
                         {"min_profit_for_trailing", "20.0"},
                         {"min_entry_score_threshold", "50.0"},
                         {"score_exit_threshold", "25.0"},
                         {"score_exit_enabled", "1"},
                         {"priority_fee_sol", "5.0e-05"},
                         {"network_fee_sol", "5.0e-06"},
                         {"slippage_percentage", "1.0"},
                         {"timeframe_seconds", "1"},
                         {"timeframe_mode", "'live'"},
                         {"max_spread_percentage", "10.0"},
                         {"buy_once_only", "0"},
                         {"manual_trades_auto_sell_enabled", "1"}});
  // The stamps hold Unix seconds, so they must lie between the clock readings taken around the
  // opening.
  for (const char* stamp : {"created_at", "updated_at"}) {
    const long long seconds = std::stoll(quoted(db, std::string("SELECT ") + stamp + " FROM global_trading_config"));
    EXPECT_GE(seconds, before) << stamp;
    EXPECT_LE(seconds, after) << stamp;
  }
  EXPECT_EQ(quoted(db, "SELECT COUNT(*) FROM global_trading_config"), "1");
  // Both columns are joined into one text, so a single comparison covers the id and the name.
  EXPECT_EQ(quoted(db, "SELECT id || ':' || strategy_name FROM active_strategy"), "'1:bollinger'");

  std::vector<std::string> keys;
  // Ordered by key, so that the exact list below does not depend on the order of insertion. A key
  // too many fails as surely as a missing one.
  SQLite::Statement q(db, "SELECT key || '=' || value FROM config ORDER BY key");
  while (q.executeStep()) keys.push_back(q.getColumn(0).getString());
  EXPECT_THAT(keys, ElementsAre("initial_balance_real=0.0", "initial_balance_simulation=10.0",
                                "initial_sol_balance=10.0", "wallet_sol_balance_real=0.0"));
}

// Seeding works row by row: a second opening puts back the deleted rows but leaves alone a row
// that exists with another value, such as 'macd' or 7.5.
TEST(ConfigSeeds, MissingRowsAreSeededAgainAndExistingOnesKept) {
  const auto path = fresh_db_path();
  ASSERT_TRUE(Database::open(path).ok());
  {
    auto db = raw_connection(path);
    db.exec("DELETE FROM global_trading_config");
    db.exec("UPDATE active_strategy SET strategy_name = 'macd'");
    db.exec("DELETE FROM config WHERE key = 'wallet_sol_balance_real'");
    db.exec("UPDATE config SET value = '7.5' WHERE key = 'initial_balance_real'");
    // Two strategies that the next opening must treat differently: the row named 'conservative' is
    // removed, while 'my_own' stays.
    db.exec("INSERT INTO strategy_configs (strategy_name) VALUES ('conservative'), ('my_own')");
  }
  // The block above has closed the raw connection by now, so the opening finds the changes written
  // and no other connection on the file.
  ASSERT_TRUE(Database::open(path).ok());

  auto db = raw_connection(path);
  EXPECT_EQ(quoted(db, "SELECT stop_loss_pct FROM global_trading_config WHERE id = 1"), "20.0");
  EXPECT_EQ(quoted(db, "SELECT strategy_name FROM active_strategy WHERE id = 1"), "'macd'");
  EXPECT_EQ(quoted(db, "SELECT value FROM config WHERE key = 'wallet_sol_balance_real'"), "'0.0'");
  EXPECT_EQ(quoted(db, "SELECT value FROM config WHERE key = 'initial_balance_real'"), "'7.5'");
  EXPECT_EQ(quoted(db, "SELECT COUNT(*) FROM strategy_configs WHERE strategy_name = 'conservative'"), "0");
  EXPECT_EQ(quoted(db, "SELECT COUNT(*) FROM strategy_configs WHERE strategy_name = 'my_own'"), "1");
}

// The tables of an older program: fewer columns, no take-profit text in the
// global table, no active strategy or key-value table.
void write_old_shapes(SQLite::Database& db) {
  // Lacks trader_public_key and tx_type, which the opening has to add to a table that already
  // holds a row.
  db.exec(R"(CREATE TABLE raw_transactions (
      signature TEXT PRIMARY KEY, mint TEXT NOT NULL, token_amount REAL NOT NULL, sol_amount REAL NOT NULL,
      v_tokens_in_bonding_curve REAL NOT NULL, v_sol_in_bonding_curve REAL NOT NULL, price REAL NOT NULL,
      market_cap_sol REAL NOT NULL, pool TEXT NOT NULL, timestamp INTEGER NOT NULL,
      inserted_at INTEGER DEFAULT (strftime('%s', 'now') * 1000)))");
  db.exec(R"(CREATE TABLE tokens_metadata (
      mint TEXT PRIMARY KEY, name TEXT, symbol TEXT, image TEXT, description TEXT, created_on TEXT,
      twitter TEXT, telegram TEXT, website TEXT, uri TEXT NOT NULL, fetched_at INTEGER NOT NULL))");
  db.exec(R"(CREATE TABLE trades (
      id TEXT PRIMARY KEY, mint TEXT NOT NULL, symbol TEXT NOT NULL, name TEXT NOT NULL,
      amount_sol REAL NOT NULL, buy_price REAL NOT NULL, sell_price REAL, open_date INTEGER NOT NULL,
      close_date INTEGER, status TEXT NOT NULL DEFAULT 'open', mode TEXT NOT NULL DEFAULT 'simulation',
      signature TEXT, max_change_pct REAL NOT NULL DEFAULT 0.0, auto BOOLEAN NOT NULL DEFAULT 0,
      auto_sell_forbidden BOOLEAN NOT NULL DEFAULT 0, image TEXT, current_price REAL DEFAULT 0.0,
      change_pct REAL DEFAULT 0.0, pnl REAL DEFAULT 0.0, buy_snapshot TEXT, sell_snapshot TEXT,
      take_profit_mode TEXT DEFAULT 'sell_all', original_token_amount REAL DEFAULT 0.0,
      remaining_token_amount REAL DEFAULT 0.0, total_sold_sol REAL DEFAULT 0.0, steps_json TEXT DEFAULT '[]'))");
  // Without a take_profit_config column, which makes the opening rebuild the table instead of only
  // adding columns to it.
  db.exec(R"(CREATE TABLE global_trading_config (
      id INTEGER PRIMARY KEY DEFAULT 1, buy_amount_sol REAL NOT NULL, max_trades_per_token INTEGER NOT NULL,
      max_concurrent_trades INTEGER NOT NULL, stop_loss_pct REAL NOT NULL, trading_mode TEXT NOT NULL,
      execution_mode TEXT NOT NULL, trading_enabled BOOLEAN NOT NULL, max_age_minutes REAL NOT NULL,
      max_total_sol_at_risk REAL NOT NULL, trailing_retrace_pct REAL NOT NULL, created_at INTEGER,
      updated_at INTEGER))");
  db.exec(R"(CREATE TABLE strategy_configs (
      strategy_name TEXT PRIMARY KEY, created_at INTEGER, updated_at INTEGER))");

  // One row goes into each table, so the migration is tested on data and not only on empty tables.
  db.exec("INSERT INTO raw_transactions VALUES ('sig1', 'MintA', 10.0, 0.5, 1.0, 2.0, 0.001, 30.0, 'pump', "
          "1700000000000, 1700000000000)");
  db.exec("INSERT INTO tokens_metadata (mint, name, uri, fetched_at) VALUES ('MintA', 'Alpha', 'ipfs://a', 1)");
  db.exec("INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, open_date) "
          "VALUES ('trade_1', 'MintA', 'A', 'Alpha', 0.1, 0.001, 1700000000000)");
  // The settings up to max_total_sol_at_risk differ from the seeds of a new file, for instance
  // 0.25 against 0.1, so a row that was seeded again instead of copied would show. The NULL at the
  // end is updated_at, which the rebuild has to fill.
  db.exec("INSERT INTO global_trading_config VALUES (1, 0.25, 2, 4, 12.0, 'real', 'jupiter', 0, 60.0, 3.0, 80.0, "
          "1600000000, NULL)");
  db.exec("INSERT INTO strategy_configs VALUES ('my_own', NULL, 1600000000)");
}

// A set, because column order may differ: SQLite appends an added column at the end, while a new
// file has it where its CREATE TABLE puts it.
std::set<std::string> name_set(SQLite::Database& db, const std::string& table) {
  auto names = column_names(db, table);
  return {names.begin(), names.end()};
}

// Takes a newly created file as the model instead of a written list, so a column or index added
// only to the creation of new tables, and not to the migration, fails here.
TEST(ConfigMigration, OldFileReachesTheSchemaOfANewOne) {
  const auto fresh = fresh_db_path("-new");
  ASSERT_TRUE(Database::open(fresh).ok());
  const auto old = fresh_db_path("-old");
  {
    auto db = raw_connection(old);
    write_old_shapes(db);
  }
  ASSERT_TRUE(Database::open(old).ok());

  auto want = raw_connection(fresh);
  auto got = raw_connection(old);
  // An ASSERT, since comparing the columns table by table makes sense only when both files have
  // the same tables.
  ASSERT_EQ(table_names(got), table_names(want));
  for (const auto& table : table_names(want)) EXPECT_EQ(name_set(got, table), name_set(want, table)) << table;
  EXPECT_EQ(index_descriptions(got), index_descriptions(want));

  // Rows of the old file read the defaults of the columns added to them.
  EXPECT_EQ(quoted(got, "SELECT trader_public_key || '/' || tx_type FROM raw_transactions"), "'/unknown'");
  // Joining with || gives NULL as soon as one part is NULL, so this also proves that each added
  // column has a value in the old row.
  EXPECT_EQ(quoted(got, "SELECT decimals || '/' || mayhem_mode || '/' || bundle_count FROM tokens_metadata"),
            "'9/0/0'");
  EXPECT_EQ(quoted(got, "SELECT realized_pnl || '/' || net_pnl FROM trades"), "'0.0/0.0'");
  EXPECT_EQ(quoted(got, "SELECT entry_threshold || '/' || custom_params FROM strategy_configs "
                        "WHERE strategy_name = 'my_own'"),
            "'0.6/{}'");
}

// The rebuild copies the user's settings but not the trailing values: the old trailing_retrace_pct
// of 80.0 becomes 50.0. The 50.0, 3.0 and 35.0 expected for the trailing columns also differ from
// the 20.0, 5.0 and 20.0 of a new file, so the two sets of defaults must not be merged.
TEST(ConfigMigration, OldGlobalTableIsRebuiltKeepingItsSettings) {
  const auto path = fresh_db_path();
  {
    auto db = raw_connection(path);
    write_old_shapes(db);
  }
  const long long before = std::time(nullptr);
  ASSERT_TRUE(Database::open(path).ok());

  auto db = raw_connection(path);
  expect_global_row(db, {{"buy_amount_sol", "0.25"},
                         {"max_trades_per_token", "2"},
                         {"max_concurrent_trades", "4"},
                         {"stop_loss_pct", "12.0"},
                         {"take_profit_config", kSellAllText},
                         {"trading_mode", "'real'"},
                         {"execution_mode", "'jupiter'"},
                         {"trading_enabled", "0"},
                         {"max_age_minutes", "60.0"},
                         {"max_total_sol_at_risk", "3.0"},
                         {"trailing_stop_enabled", "1"},
                         {"trailing_retrace_pct", "50.0"},
                         {"min_trailing_protection", "3.0"},
                         {"min_profit_for_trailing", "35.0"},
                         {"created_at", "1600000000"},
                         {"score_exit_threshold", "25.0"},
                         {"timeframe_seconds", "1"},
                         {"timeframe_mode", "'live'"},
                         {"manual_trades_auto_sell_enabled", "1"}});
  // The old row had NULL here, so a number no earlier than the test's start shows that the rebuild
  // stamped the row. A remaining NULL would make stoll throw. In contrast, created_at keeps its
  // 1600000000.
  EXPECT_GE(std::stoll(quoted(db, "SELECT updated_at FROM global_trading_config")), before);
  EXPECT_EQ(quoted(db, "SELECT COUNT(*) FROM global_trading_config"), "1");
}

// A leftover table with the name a rebuild wants for its new copy must not make the opening fail,
// nor may its contents replace the real data.
TEST(ConfigMigration, StaleRebuildTablesDoNotBlockTheOpening) {
  const auto path = fresh_db_path();
  {
    auto db = raw_connection(path);
    write_old_shapes(db);
    // What an interrupted rebuild of an older program leaves behind.
    db.exec("CREATE TABLE global_trading_config_new (id INTEGER PRIMARY KEY)");
    db.exec("CREATE TABLE strategy_configs_new (strategy_name TEXT PRIMARY KEY)");
  }
  ASSERT_TRUE(Database::open(path).ok());  // rebuilds the global table
  ASSERT_TRUE(Database::open(path).ok());  // rebuilds the strategy table
  {
    auto db = raw_connection(path);
    // Put back once the strategy table has already been rebuilt, so the third opening meets a
    // leftover table with no rebuild of its own to do.
    db.exec("CREATE TABLE strategy_configs_new (strategy_name TEXT PRIMARY KEY)");
  }
  ASSERT_TRUE(Database::open(path).ok());

  auto db = raw_connection(path);
  // Covers each table name in the file, so neither leftover may survive the last opening.
  EXPECT_THAT(table_names(db), Not(::testing::Contains(::testing::EndsWith("_new"))));
  EXPECT_EQ(quoted(db, "SELECT take_profit_config FROM global_trading_config"), kSellAllText);
  // Still the four seeded keys after three openings.
  EXPECT_EQ(quoted(db, "SELECT COUNT(*) FROM config"), "4");
  // The user's strategy came through the rebuild and the later openings exactly once.
  EXPECT_EQ(quoted(db, "SELECT COUNT(*) FROM strategy_configs WHERE strategy_name = 'my_own'"), "1");
}

// A failed rebuild must be undone as a whole: the opening still succeeds, the half-made copy is
// gone, and the old table keeps its row and its shape.
TEST(ConfigMigration, FailedRebuildLeavesTheOldTableWhole) {
  const auto path = fresh_db_path();
  {
    auto db = raw_connection(path);
    // No max_total_sol_at_risk: the copy into the new table fails.
    db.exec("CREATE TABLE global_trading_config (id INTEGER PRIMARY KEY, buy_amount_sol REAL NOT NULL, "
            "max_trades_per_token INTEGER, max_concurrent_trades INTEGER, stop_loss_pct REAL, trading_mode TEXT, "
            "execution_mode TEXT, trading_enabled BOOLEAN, max_age_minutes REAL, created_at INTEGER, "
            "updated_at INTEGER)");
    // 0.75 is not the seeded 0.1, so finding it afterwards proves that the row is the old one.
    db.exec("INSERT INTO global_trading_config (id, buy_amount_sol) VALUES (1, 0.75)");
  }
  ASSERT_TRUE(Database::open(path).ok());

  auto db = raw_connection(path);
  EXPECT_THAT(table_names(db), Not(::testing::Contains("global_trading_config_new")));
  // The missing column is the sign that the old table is still in place and was not swapped for
  // the new one.
  EXPECT_THAT(column_names(db, "global_trading_config"), Not(::testing::Contains("take_profit_config")));
  EXPECT_EQ(quoted(db, "SELECT buy_amount_sol FROM global_trading_config WHERE id = 1"), "0.75");
}

// A global table that already has its take-profit text but still the
// inverted legacy flag of an older program.
void write_legacy_flag_table(SQLite::Database& db, const char* legacy_value) {
  // The flag column may be NULL, which is one of the tested cases. The table has no
  // manual_trades_auto_sell_enabled yet; the opening adds it and fills it from the old flag.
  db.exec(R"(CREATE TABLE global_trading_config (
      id INTEGER PRIMARY KEY DEFAULT 1, buy_amount_sol REAL NOT NULL DEFAULT 0.1,
      max_trades_per_token INTEGER NOT NULL DEFAULT 1, max_concurrent_trades INTEGER NOT NULL DEFAULT 3,
      take_profit_config TEXT NOT NULL DEFAULT '{}', trading_enabled BOOLEAN NOT NULL DEFAULT 1,
      created_at INTEGER, updated_at INTEGER, manual_trades_auto_sell_disabled BOOLEAN))");
  // The value is pasted in as SQL, so it can be NULL as well as 0 or 1. The columns not named take
  // their defaults or stay NULL.
  db.exec(std::string("INSERT INTO global_trading_config (id, manual_trades_auto_sell_disabled) VALUES (1, ") +
          legacy_value + ")");
}

// The old flag says "disabled" and the new one "enabled", so the value is inverted, and NULL
// counts as not disabled. The conversion may run only once: with legacy 1 the first opening gives
// 0, the user then sets 1, and a second conversion would turn that back to 0.
TEST(ConfigMigration, LegacyAutoSellFlagIsCarriedOverOnce) {
  constexpr const char* kMigratedLine =
      "✅ Migrated manual_trades_auto_sell_disabled → manual_trades_auto_sell_enabled with inverted logic\n";
  struct Case {
    const char* legacy;
    const char* enabled;
  };
  const Case cases[] = {{"1", "0"}, {"0", "1"}, {"NULL", "1"}};
  for (const auto& c : cases) {
    // The legacy value goes into the file name, so each case starts from a file of its own.
    const auto path = fresh_db_path(std::string("-") + c.legacy);
    {
      auto db = raw_connection(path);
      write_legacy_flag_table(db, c.legacy);
    }
    EXPECT_THAT(stdout_of_open(path), ::testing::HasSubstr(kMigratedLine)) << c.legacy;
    {
      auto db = raw_connection(path);
      EXPECT_EQ(quoted(db, "SELECT manual_trades_auto_sell_enabled FROM global_trading_config"), c.enabled)
          << c.legacy;
      // Added to the older table, with the default of its addition.
      EXPECT_EQ(quoted(db, "SELECT stop_loss_pct FROM global_trading_config"), "15.0") << c.legacy;
      // The user's later choice, opposite to what the conversion gave.
      db.exec(std::string("UPDATE global_trading_config SET manual_trades_auto_sell_enabled = ") +
              (c.enabled[0] == '1' ? "0" : "1"));
    }
    // The second opening must neither print the line nor touch the value; the old flag alone must
    // not start the conversion again.
    EXPECT_THAT(stdout_of_open(path), Not(::testing::HasSubstr("Migrated"))) << c.legacy;
    auto db = raw_connection(path);
    EXPECT_EQ(quoted(db, "SELECT manual_trades_auto_sell_enabled FROM global_trading_config"),
              c.enabled[0] == '1' ? "0" : "1")
        << c.legacy;
  }
}

// Stricter than the check for the migration line: opening a new file must print nothing at all to
// stdout.
TEST(ConfigMigration, NewFilePrintsNoMigrationLine) {
  EXPECT_THAT(stdout_of_open(fresh_db_path()), IsEmpty());
}

}  // namespace
}  // namespace quorvel::database
