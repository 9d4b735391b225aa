/*
 * Checks reading and writing single values of the key-value table config through the database's
 * own methods. The initial balance is kept under one of two keys, picked by the trading mode in
 * the global configuration table, so its tests first set up that mode and then the stored text.
 * Most results are checked in the raw row as well as through the method, since numbers are stored
 * as text and their exact spelling matters. Rows are seeded by the opening, which lets the helpers
 * update them without inserting.
 */
#include <chrono>

#include <gmock/gmock.h>

#include "database/database.hpp"
#include "support/db_files.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;

class ConfigValues : public FreshDatabase {
 protected:
  // The value is pasted in as SQL: text needs its own quotes, and a blob literal works too. It is
  // an UPDATE, so a key that is not in the table stays absent.
  void set_value(const std::string& key, const std::string& sql_value) {
    run("UPDATE config SET value = " + sql_value + " WHERE key = '" + key + "'");
  }
  // Gives the quoted SQL form, so the text 12 comes back as '12' with its quotes.
  std::string stored(const std::string& column, const std::string& key) {
    return value("SELECT " + column + " FROM config WHERE key = '" + key + "'");
  }
};

// Only the exact mode 'real' selects the real key; 'REAL', 'live', an empty mode or no
// configuration row at all select the simulation key. Text that is not a number, including one
// with a leading space, reads as 10.0 in either mode. A missing row differs: no value for real,
// but 10.0 for simulation.
TEST_F(ConfigValues, InitialBalanceFollowsTheModeAndTheStoredText) {
  struct Case {
    const char* setup;  // statements run before the read
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"UPDATE global_trading_config SET trading_mode = 'real'", 0.0},
      {"UPDATE global_trading_config SET trading_mode = 'real'; DELETE FROM config WHERE key = 'initial_balance_real'",
       std::nullopt},
      {"UPDATE global_trading_config SET trading_mode = 'real'; "
       "UPDATE config SET value = 'lots' WHERE key = 'initial_balance_real'",
       10.0},
      {"UPDATE global_trading_config SET trading_mode = 'REAL'; "
       "UPDATE config SET value = '3' WHERE key = 'initial_balance_simulation'",
       3.0},
      {"UPDATE global_trading_config SET trading_mode = 'live'; "
       "UPDATE config SET value = '4' WHERE key = 'initial_balance_simulation'",
       4.0},
      {"UPDATE global_trading_config SET trading_mode = ''; "
       "UPDATE config SET value = '6' WHERE key = 'initial_balance_simulation'",
       6.0},
      {"DELETE FROM global_trading_config; UPDATE config SET value = '7' WHERE key = 'initial_balance_simulation'",
       7.0},
      {"UPDATE config SET value = '5' WHERE key = 'initial_balance_simulation'", 5.0},
      {"UPDATE config SET value = '1e3' WHERE key = 'initial_balance_simulation'", 1000.0},
      {"UPDATE config SET value = ' 5' WHERE key = 'initial_balance_simulation'", 10.0},
      {"UPDATE config SET value = 'abc' WHERE key = 'initial_balance_simulation'", 10.0},
      {"DELETE FROM config WHERE key = 'initial_balance_simulation'", 10.0},
  };
  for (const auto& c : cases) {
    // The index of the case goes into the file name, so no case sees the changes of the one
    // before.
    open_fresh("-" + std::to_string(&c - cases));
    run(c.setup);
    auto balance = db_->get_initial_balance();
    ASSERT_TRUE(balance.ok()) << c.setup << ": " << balance.error();
    EXPECT_EQ(*balance, c.expected) << c.setup;
  }
}

// A blob is an error and not unreadable text, so the 10.0 fallback must not hide it. Both ways of
// reading the value have to report the same message.
TEST_F(ConfigValues, BlobValueIsAColumnTypeError) {
  set_value("initial_balance_simulation", "x'3130'");
  auto balance = db_->get_initial_balance();
  ASSERT_FALSE(balance.ok());
  EXPECT_EQ(balance.error(), "Invalid column type Blob at index: 0, name: value");
  auto value = db_->get_config_value("initial_balance_simulation");
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error(), balance.error());
}

TEST_F(ConfigValues, StoringTheInitialBalanceWritesTheNumberTextAndPrintsTheLine) {
  struct Case {
    const char* mode_sql;
    double amount;
    const char* key;
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"'simulation'", 12.0, "initial_balance_simulation", "'12'",
       "💰 Stored initial balance for simulation mode: 12 SOL\n"},
      {"'simulation'", 0.0000001, "initial_balance_simulation", "'0.0000001'",
       "💰 Stored initial balance for simulation mode: 0.0000001 SOL\n"},
      {"'live'", 2.5, "initial_balance_simulation", "'2.5'", "💰 Stored initial balance for live mode: 2.5 SOL\n"},
      {"'real'", 0.05, "initial_balance_real", "'0.05'", "💰 Stored initial balance for real mode: 0.05 SOL\n"},
      {"'REAL'", 1.0, "initial_balance_simulation", "'1'", "💰 Stored initial balance for REAL mode: 1 SOL\n"},
      {"NULL", 3.0, "initial_balance_simulation", "'3'", "💰 Stored initial balance for simulation mode: 3 SOL\n"},
  };
  for (const auto& c : cases) {
    open_fresh("-" + std::to_string(&c - cases));
    // The table is replaced by one with a nullable trading_mode, so that the NULL case can be set
    // up. That case prints and stores as simulation.
    run("DROP TABLE global_trading_config; CREATE TABLE global_trading_config (id INTEGER PRIMARY KEY, "
        "trading_mode TEXT); INSERT INTO global_trading_config VALUES (1, " +
        std::string(c.mode_sql) + ")");
    // Old stamps of 1 make sure the stamps checked below come from the store and not from the
    // seeding.
    run("UPDATE config SET created_at = 1, updated_at = 1");
    // The precise clock SQLite reads too: time() lags it near a second's turn.
    const auto unix_seconds = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
    const long long before = unix_seconds();
    ::testing::internal::CaptureStdout();
    runtime::Status s = db_->store_initial_balance(c.amount);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const long long after = unix_seconds();
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(out, c.line);
    EXPECT_EQ(stored("value", c.key), c.text) << c.line;
    for (const char* stamp : {"created_at", "updated_at"}) {
      const long long seconds = std::stoll(stored(stamp, c.key));
      EXPECT_GE(seconds, before) << stamp;
      EXPECT_LE(seconds, after) << stamp;
    }
    // Reading picks the key by the same mode, so the value just written must come back, and
    // exactly, even for 0.0000001.
    auto read_back = db_->get_initial_balance();
    ASSERT_TRUE(read_back.ok());
    EXPECT_EQ(*read_back, c.amount) << c.line;
  }
}

// The confirmation line may appear only after the write has succeeded. The error is SQLite's own
// message.
TEST_F(ConfigValues, FailedStoreAnswersTheErrorAndPrintsNothing) {
  run("DROP TABLE config");
  ::testing::internal::CaptureStdout();
  runtime::Status s = db_->store_initial_balance(12.0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "no such table: config");
}

// Storing an equal amount twice still leaves one row, and created_at changes along with
// updated_at: the row is replaced, not updated in place.
TEST_F(ConfigValues, WalletBalanceIsOneRowReplacedEachTime) {
  run("UPDATE config SET created_at = 1, updated_at = 1");
  ASSERT_TRUE(db_->store_wallet_sol_balance(1.5).ok());
  ASSERT_TRUE(db_->store_wallet_sol_balance(1.5).ok());
  auto raw = raw_connection(path_);
  EXPECT_EQ(quoted(raw, "SELECT COUNT(*) FROM config WHERE key = 'wallet_sol_balance_real'"), "1");
  EXPECT_EQ(stored("value", "wallet_sol_balance_real"), "'1.5'");
  EXPECT_NE(stored("created_at", "wallet_sol_balance_real"), "1");
  EXPECT_NE(stored("updated_at", "wallet_sol_balance_real"), "1");
}

// A key without a row is a successful read with no value, not an error. The last key contains SQL,
// which must be compared as plain text; read as part of the statement it would match other rows.
TEST_F(ConfigValues, ConfigValueOfAnyKey) {
  run("INSERT INTO config (key, value) VALUES ('ai_api_key_openai', 'sk-test')");
  struct Case {
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"ai_api_key_openai", "sk-test"},
      {"initial_balance_real", "0.0"},
      {"never_written", std::nullopt},
      {"' OR 1=1 --", std::nullopt},
  };
  for (const auto& c : cases) {
    auto value = db_->get_config_value(c.key);
    ASSERT_TRUE(value.ok()) << c.key;
    EXPECT_EQ(*value, c.value) << c.key;
  }
}

}  // namespace
}  // namespace quorvel::database
