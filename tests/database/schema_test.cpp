/*
 * Checks what Database::open leaves on disk and which paths it turns down. Most tests open a fresh
 * path once so that the tables exist, then look at the file through a separate raw connection, so
 * the class under test is not its own witness. Where an opening must leave finished work alone,
 * the file is opened again and compared with what was expected of it. The other tests concern the
 * file itself: its mode, names that look like SQLite URIs, write protection, and paths that cannot
 * hold a database.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "database/database.hpp"
#include "support/db_files.hpp"

namespace quorvel::database {
namespace {

using ::testing::ElementsAreArray;
using namespace quorvel::database::testing;

// Written without the parentheses SQLite demands around an expression default in CREATE TABLE,
// because it is compared with the text column_declarations returns. '%s' yields seconds since
// 1970, whereas the default of inserted_at in raw_transactions multiplies by 1000.
const char* const kNow = "DEFAULT strftime('%s', 'now')";

struct TableShape {
  std::string table;
  std::vector<std::string> columns;
};

// Tables stand in name order and columns in table order, because both are matched with
// ElementsAreArray, which fails on a swapped pair as well as on a missing entry. A column added to
// the schema needs its line at the same position here; one added by ALTER TABLE lands at the end.
std::vector<TableShape> expected_new_file() {
  // A std::string, so that a literal + now concatenates; two char pointers cannot be added.
  const std::string now = kNow;
  return {
      {"active_strategy",
       {"id INTEGER PRIMARY KEY DEFAULT 1", "strategy_name TEXT NOT NULL DEFAULT 'bollinger'",
        "updated_at INTEGER NOT NULL " + now}},
      {"config",
       {"key TEXT PRIMARY KEY", "value TEXT NOT NULL", "created_at INTEGER NOT NULL " + now,
        "updated_at INTEGER NOT NULL " + now}},
      {"custom_configs", {"key TEXT PRIMARY KEY", "config TEXT NOT NULL", "updated_at INTEGER NOT NULL"}},
      {"global_trading_config",
       {"id INTEGER PRIMARY KEY DEFAULT 1",
        "buy_amount_sol REAL NOT NULL DEFAULT 0.1",
        "max_trades_per_token INTEGER NOT NULL DEFAULT 1",
        "max_concurrent_trades INTEGER NOT NULL DEFAULT 3",
        "stop_loss_pct REAL NOT NULL DEFAULT 15.0",
        R"(take_profit_config TEXT NOT NULL DEFAULT '{"mode":"sell_all","sell_all_at_pct":50.0,"steps":[{"profit_pct":0.0,"sell_percentage":0.0}]}')",
        "trading_mode TEXT NOT NULL DEFAULT 'simulation'",
        "execution_mode TEXT NOT NULL DEFAULT 'local'",
        "trading_enabled BOOLEAN NOT NULL DEFAULT 1",
        "max_age_minutes REAL NOT NULL DEFAULT 5.0",
        "max_total_sol_at_risk REAL NOT NULL DEFAULT 2.0",
        "trailing_stop_enabled BOOLEAN NOT NULL DEFAULT 1",
        "trailing_retrace_pct REAL NOT NULL DEFAULT 50.0",
        "min_trailing_protection REAL NOT NULL DEFAULT 3.0",
        "min_profit_for_trailing REAL NOT NULL DEFAULT 35.0",
        "created_at INTEGER NOT NULL " + now,
        "updated_at INTEGER NOT NULL " + now,
        "min_entry_score_threshold REAL DEFAULT 50.0",
        "score_exit_threshold REAL DEFAULT 25.0",
        "score_exit_enabled BOOLEAN DEFAULT 1",
        "priority_fee_sol REAL DEFAULT 0.00005",
        "network_fee_sol REAL DEFAULT 0.000005",
        "slippage_percentage REAL DEFAULT 1.0",
        "timeframe_seconds INTEGER DEFAULT 1",
        "timeframe_mode TEXT DEFAULT 'live'",
        "max_spread_percentage REAL DEFAULT 10.0",
        "buy_once_only BOOLEAN DEFAULT 0",
        "manual_trades_auto_sell_enabled BOOLEAN DEFAULT 1"}},
      {"raw_transactions",
       {"signature TEXT PRIMARY KEY", "mint TEXT NOT NULL", "trader_public_key TEXT NOT NULL",
        "tx_type TEXT NOT NULL", "token_amount REAL NOT NULL", "sol_amount REAL NOT NULL",
        "v_tokens_in_bonding_curve REAL NOT NULL", "v_sol_in_bonding_curve REAL NOT NULL", "price REAL NOT NULL",
        "market_cap_sol REAL NOT NULL", "pool TEXT NOT NULL", "timestamp INTEGER NOT NULL",
        "inserted_at INTEGER DEFAULT strftime('%s', 'now') * 1000", "comprehensive_score REAL",
        "block INTEGER"}},
      {"strategy_configs",
       {"strategy_name TEXT PRIMARY KEY", "entry_threshold REAL NOT NULL DEFAULT 65.0",
        "custom_params TEXT NOT NULL DEFAULT '{}'", "created_at INTEGER NOT NULL " + now,
        "updated_at INTEGER NOT NULL " + now, "take_profit_pct REAL DEFAULT 25.0"}},
      {"tokens_metadata",
       {"mint TEXT PRIMARY KEY", "name TEXT", "symbol TEXT", "image TEXT", "description TEXT", "created_on TEXT",
        "twitter TEXT", "telegram TEXT", "website TEXT", "uri TEXT NOT NULL", "fetched_at INTEGER NOT NULL",
        "creation_block INTEGER", "bundle_count INTEGER DEFAULT 0", "total_supply REAL",
        "initial_bonding_curve_supply REAL", "dev_initial_buy REAL", "initial_price REAL", "dev_address TEXT",
        "decimals INTEGER DEFAULT 9", "mayhem_mode INTEGER DEFAULT 0"}},
      {"trades",
       {"id TEXT PRIMARY KEY",
        "mint TEXT NOT NULL",
        "symbol TEXT NOT NULL",
        "name TEXT NOT NULL",
        "amount_sol REAL NOT NULL",
        "buy_price REAL NOT NULL",
        "sell_price REAL",
        "open_date INTEGER NOT NULL",
        "close_date INTEGER",
        "status TEXT NOT NULL DEFAULT 'open'",
        "mode TEXT NOT NULL DEFAULT 'simulation'",
        "signature TEXT",
        "max_change_pct REAL NOT NULL DEFAULT 0.0",
        "auto BOOLEAN NOT NULL DEFAULT 0",
        "auto_sell_forbidden BOOLEAN NOT NULL DEFAULT 0",
        "strategy TEXT",
        "image TEXT",
        "current_price REAL DEFAULT 0.0",
        "change_pct REAL DEFAULT 0.0",
        "pnl REAL DEFAULT 0.0",
        "buy_snapshot TEXT",
        "sell_snapshot TEXT",
        "take_profit_mode TEXT DEFAULT 'sell_all'",
        "original_token_amount REAL DEFAULT 0.0",
        "remaining_token_amount REAL DEFAULT 0.0",
        "total_sold_sol REAL DEFAULT 0.0",
        "steps_json TEXT DEFAULT '[]'",
        "close_reason TEXT DEFAULT NULL",
        "realized_pnl REAL DEFAULT 0.0",
        "final_change_pct REAL",
        "final_pnl REAL",
        "final_max_change_pct REAL",
        "token_image_url TEXT",
        "comprehensive_score_at_buy REAL",
        "comprehensive_score_at_sell REAL",
        "macd_signal_at_buy TEXT",
        "macd_signal_at_sell TEXT",
        "buy_fees_breakdown TEXT",
        "sell_fees_breakdown TEXT",
        "effective_buy_price REAL DEFAULT 0.0",
        "effective_sell_price REAL DEFAULT 0.0",
        "total_fees_sol REAL DEFAULT 0.0",
        "net_pnl REAL DEFAULT 0.0",
        "buy_response_raw TEXT",
        "sell_response_raw TEXT"}},
  };
}

// Sorted by index name, since the comparison is ordered. Column order counts too: (mint,
// timestamp) is a different index from (timestamp, mint).
const std::vector<std::string> kExpectedIndexes = {
    "idx_raw_transactions_mint ON raw_transactions(mint)",
    "idx_raw_transactions_mint_timestamp ON raw_transactions(mint, timestamp)",
    "idx_raw_transactions_timestamp ON raw_transactions(timestamp)",
    "idx_tokens_metadata_mint ON tokens_metadata(mint)",
    "idx_trades_mint ON trades(mint)",
    "idx_trades_open_date ON trades(open_date)",
    "idx_trades_status ON trades(status)",
};

TEST(DatabaseSchema, NewFileHasExactTablesColumnsAndIndexes) {
  const auto path = fresh_db_path();
  ASSERT_TRUE(Database::open(path).ok());

  auto db = raw_connection(path);
  std::vector<std::string> expected_tables;
  for (const auto& shape : expected_new_file()) {
    expected_tables.push_back(shape.table);
    EXPECT_THAT(column_declarations(db, shape.table), ElementsAreArray(shape.columns)) << shape.table;
  }
  // The loop looks only at tables it expects; this catches one that should not be there.
  EXPECT_THAT(table_names(db), ElementsAreArray(expected_tables));
  EXPECT_THAT(index_descriptions(db), ElementsAreArray(kExpectedIndexes));
}

TEST(DatabaseSchema, ReopeningChangesNoRowAndNoColumn) {
  const auto path = fresh_db_path();
  ASSERT_TRUE(Database::open(path).ok());
  {
    auto db = raw_connection(path);
    db.exec("INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, open_date) "
            "VALUES ('trade_1', 'MintA', 'A', 'Alpha', 0.1, 0.001, 1700000000000)");
    db.exec("INSERT INTO strategy_configs (strategy_name, entry_threshold, custom_params, created_at, updated_at) "
            "VALUES ('mine', 70.0, '{\"k\":1}', 1700000000000, 1700000000001)");
    // UPDATE cannot create the row, so the key has to come from the first opening. The edited
    // value must then outlive any seeding done by later ones.
    db.exec("UPDATE config SET value = '3.5' WHERE key = 'initial_balance_simulation'");
  }
  std::vector<std::string> rows_before, declarations_before;
  {
    auto db = raw_connection(path);
    rows_before = all_rows(db);
    for (const auto& table : table_names(db)) {
      for (auto& d : column_declarations(db, table)) declarations_before.push_back(table + "." + d);
    }
  }

  // Two openings, because a step that is repeated may go wrong only the second time, after the
  // first has changed its input.
  for (int opening = 0; opening < 2; ++opening) ASSERT_TRUE(Database::open(path).ok());

  auto db = raw_connection(path);
  EXPECT_THAT(all_rows(db), ElementsAreArray(rows_before));
  std::vector<std::string> declarations_after;
  for (const auto& table : table_names(db)) {
    for (auto& d : column_declarations(db, table)) declarations_after.push_back(table + "." + d);
  }
  EXPECT_THAT(declarations_after, ElementsAreArray(declarations_before));
}

// Rows of type 'create' are converted by the size of the number: 1700000000 is seconds and becomes
// 1700000000000, 1700000000123 stays, and 1700000000123456 is microseconds and loses three digits.
// 999999999999999999 still counts as microseconds and is cut, not rounded, while
// 5000000000000000000 lies beyond that range and stays, as does 0. The 'buy' row keeps its
// seconds.
TEST(DatabaseOpen, CreationTimesKeptInSecondsOrMicrosecondsAreReadInMilliseconds) {
  const auto path = fresh_db_path();
  ASSERT_TRUE(Database::open(path).ok());
  raw_connection(path).exec(
      "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, sol_amount, "
      "v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp) VALUES "
      "('s', 'M', 'Dev', 'create', 1, 0, 0, 0, 1, 0, 'pump', 1700000000), "
      "('ms', 'M', 'Dev', 'create', 1, 0, 0, 0, 1, 0, 'pump', 1700000000123), "
      "('us', 'M', 'Dev', 'create', 1, 0, 0, 0, 1, 0, 'pump', 1700000000123456), "
      "('us-last', 'M', 'Dev', 'create', 1, 0, 0, 0, 1, 0, 'pump', 999999999999999999), "
      "('past-us', 'M', 'Dev', 'create', 1, 0, 0, 0, 1, 0, 'pump', 5000000000000000000), "
      "('zero', 'M', 'Dev', 'create', 1, 0, 0, 0, 1, 0, 'pump', 0), "
      "('trade', 'M', 'Dev', 'buy', 1, 0, 0, 0, 1, 0, 'pump', 1700000000)");
  // The conversion must not be applied to its own results: 999999999999999 from the first opening
  // would shrink to 999999999999 if the second divided it again.
  for (int opening = 0; opening < 2; ++opening) ASSERT_TRUE(Database::open(path).ok());
  auto db = raw_connection(path);
  // The inner ORDER BY fixes the order in which group_concat sees the rows; quoted returns an SQL
  // literal, hence the single quotes inside the expected text.
  EXPECT_EQ(quoted(db, "SELECT group_concat(signature || '=' || timestamp, ' ') FROM "
                       "(SELECT * FROM raw_transactions ORDER BY signature)"),
            "'ms=1700000000123 past-us=5000000000000000000 s=1700000000000 trade=1700000000 us=1700000000123 "
            "us-last=999999999999999 zero=0'");
}

TEST(DatabaseOpen, NewFileIsPrivate) {
  const auto path = fresh_db_path();
  ASSERT_TRUE(Database::open(path).ok());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits. SQLite by itself creates files with 0644 less the umask, so
  // 0600 has to be brought about by open.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Runs in the data folder, so a relative name lands there.
class InDataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    // The working directory belongs to the whole process, so TearDown must put it back for the
    // tests that follow. The variable has to be set, as no path can be built from a null pointer.
    std::filesystem::current_path(std::getenv("QUORVEL_DATA_DIR"));
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

// Taken as URIs, the first name would fail on its unknown VFS and the other two would open in
// memory without creating a file. A regular file under the whole name, query part included, shows
// that the name was taken literally.
TEST_F(InDataFolder, UriLikePathIsOnlyAFileName) {
  const std::vector<std::string> names = {
      "file:uri-vfs.db?vfs=no-such-vfs",
      "file:uri-memory.db?mode=memory",
      "file::memory:",
  };
  for (const auto& name : names) {
    std::filesystem::remove(name);
    auto db = Database::open(name);
    ASSERT_TRUE(db.ok()) << name << ": " << db.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(name)) << name;
    // An absolute path begins with a slash, not with file:, so this connection cannot mistake it
    // for a URI.
    auto raw = raw_connection(std::filesystem::absolute(name).string());
    EXPECT_THAT(table_names(raw), ::testing::Contains("trades")) << name;
  }
}

// Makes a file write-protected, even for root (immutable flag), and undoes it.
class WriteProtectedFile {
 public:
  // Permission bits stop an ordinary user but not root, so root gets the immutable flag instead.
  // immutable_ is set only on that route and tells the destructor whether there is a flag to
  // clear.
  explicit WriteProtectedFile(std::string path) : path_(std::move(path)) {
    if (::geteuid() != 0) {
      protected_ = ::chmod(path_.c_str(), 0400) == 0;
      return;
    }
    immutable_ = set_immutable(true);
    protected_ = immutable_;
  }
  // The flag goes first: while a file is immutable, chmod on it fails, and so does deleting it.
  ~WriteProtectedFile() {
    if (immutable_) set_immutable(false);
    (void)::chmod(path_.c_str(), 0600);
  }
  bool ok() const { return protected_; }

 private:
  bool set_immutable(bool on) {
    // Read-only is enough for the ioctl, and it is needed when clearing the flag, since an
    // immutable file cannot be opened for writing.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first and one bit is changed, so the file's other attributes
    // survive. If the read fails, && skips the write.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }

  std::string path_;
  bool protected_ = false;
  bool immutable_ = false;
};

// The tables already exist when the file is protected, so reading alone would succeed. The refusal
// shows that open reports a failed write instead of handing out a database that cannot store
// anything.
TEST(DatabaseOpen, WriteProtectedFileIsRefused) {
  const auto path = fresh_db_path();
  ASSERT_TRUE(Database::open(path).ok());
  WriteProtectedFile protect(path);
  if (!protect.ok()) GTEST_SKIP() << "cannot write-protect a file here";

  auto db = Database::open(path);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error(), "attempt to write a readonly database");
}

TEST(DatabaseOpen, UnusablePathsFailWithSqliteText) {
  const auto dir = std::filesystem::path(std::getenv("QUORVEL_DATA_DIR"));
  const auto not_a_db = (dir / "not-a-database.db").string();
  { std::ofstream(not_a_db) << "this is plain text, long enough to fill a header of one hundred bytes ....."; }

  struct Case {
    std::string path;
    std::string error;
  };
  // The length 11 keeps the zero byte: from the literal alone std::string would hold just "bad".
  // SQLite takes a C string and would stop there too, so such a path has to be reported before it
  // names a different file.
  const Case cases[] = {
      {(dir / "missing-folder" / "quorvel.db").string(), "unable to open database file"},
      {not_a_db, "file is not a database"},
      {std::string("bad\0name.db", 11), "nul byte found in the database path"},
  };
  for (const auto& c : cases) {
    auto db = Database::open(c.path);
    ASSERT_FALSE(db.ok()) << c.path;
    EXPECT_EQ(db.error(), c.error) << c.path;
  }
}

}  // namespace
}  // namespace quorvel::database
