/*
 * Creates the main tables of the database, brings older ones up to the present columns and adds
 * the indexes, all on the connection held by the Database object. Statements the program cannot do
 * without stop at the first failure and return it, while the lists of added columns and time
 * corrections run to their end with failures dropped. The tables have to exist before the other
 * steps, since an ALTER or UPDATE on a missing table would fail without a trace.
 */
#include <string_view>

#include "database/database.hpp"
#include "database/sql.hpp"

// The main tables carry no schema version: every opening creates what is
// missing and adds again every column any version ever added, ignoring the
// "duplicate column" failures.
namespace quorvel::database {
namespace {

// The signature is the key, so the same transaction cannot be stored twice. The default of
// inserted_at has whole-second precision in milliseconds: strftime gives '1700000000', stored as
// 1700000000000.
constexpr const char* kCreateRawTransactions = R"(CREATE TABLE IF NOT EXISTS raw_transactions (
    signature TEXT PRIMARY KEY,
    mint TEXT NOT NULL,
    trader_public_key TEXT NOT NULL,
    tx_type TEXT NOT NULL,
    token_amount REAL NOT NULL,
    sol_amount REAL NOT NULL,
    v_tokens_in_bonding_curve REAL NOT NULL,
    v_sol_in_bonding_curve REAL NOT NULL,
    price REAL NOT NULL,
    market_cap_sol REAL NOT NULL,
    pool TEXT NOT NULL,
    timestamp INTEGER NOT NULL,
    inserted_at INTEGER DEFAULT (strftime('%s', 'now') * 1000),
    comprehensive_score REAL,
    block INTEGER
))";

// A row needs a uri and a fetched_at even when the descriptive columns are unknown. The columns
// decimals and mayhem_mode are not listed here and come from the additions below, on a new file
// too.
constexpr const char* kCreateTokensMetadata = R"(CREATE TABLE IF NOT EXISTS tokens_metadata (
    mint TEXT PRIMARY KEY,
    name TEXT,
    symbol TEXT,
    image TEXT,
    description TEXT,
    created_on TEXT,
    twitter TEXT,
    telegram TEXT,
    website TEXT,
    uri TEXT NOT NULL,
    fetched_at INTEGER NOT NULL,
    creation_block INTEGER,
    bundle_count INTEGER DEFAULT 0,
    total_supply REAL,
    initial_bonding_curve_supply REAL,
    dev_initial_buy REAL,
    initial_price REAL,
    dev_address TEXT
))";

// On a newly created table seven of these nine fail as duplicates and only decimals and
// mayhem_mode are added. Rows already stored then read the default, 9 for decimals and 0 for
// mayhem_mode.
constexpr const char* kTokensMetadataAdditions[] = {
    "ALTER TABLE tokens_metadata ADD COLUMN creation_block INTEGER",
    "ALTER TABLE tokens_metadata ADD COLUMN bundle_count INTEGER DEFAULT 0",
    "ALTER TABLE tokens_metadata ADD COLUMN decimals INTEGER DEFAULT 9",
    "ALTER TABLE tokens_metadata ADD COLUMN mayhem_mode INTEGER DEFAULT 0",
    "ALTER TABLE tokens_metadata ADD COLUMN total_supply REAL",
    "ALTER TABLE tokens_metadata ADD COLUMN initial_bonding_curve_supply REAL",
    "ALTER TABLE tokens_metadata ADD COLUMN dev_initial_buy REAL",
    "ALTER TABLE tokens_metadata ADD COLUMN initial_price REAL",
    "ALTER TABLE tokens_metadata ADD COLUMN dev_address TEXT",
};

// The id is the key and mint is not unique, so one token can have many trades. No foreign key ties
// mint to tokens_metadata, so a trade can outlive its token's row.
constexpr const char* kCreateTrades = R"(CREATE TABLE IF NOT EXISTS trades (
    id TEXT PRIMARY KEY,
    mint TEXT NOT NULL,
    symbol TEXT NOT NULL,
    name TEXT NOT NULL,
    amount_sol REAL NOT NULL,
    buy_price REAL NOT NULL,
    sell_price REAL,
    open_date INTEGER NOT NULL,
    close_date INTEGER,
    status TEXT NOT NULL DEFAULT 'open',
    mode TEXT NOT NULL DEFAULT 'simulation',
    signature TEXT,
    max_change_pct REAL NOT NULL DEFAULT 0.0,
    auto BOOLEAN NOT NULL DEFAULT 0,
    auto_sell_forbidden BOOLEAN NOT NULL DEFAULT 0,
    strategy TEXT,
    image TEXT,
    current_price REAL DEFAULT 0.0,
    change_pct REAL DEFAULT 0.0,
    pnl REAL DEFAULT 0.0,
    buy_snapshot TEXT,
    sell_snapshot TEXT,
    take_profit_mode TEXT DEFAULT 'sell_all',
    original_token_amount REAL DEFAULT 0.0,
    remaining_token_amount REAL DEFAULT 0.0,
    total_sold_sol REAL DEFAULT 0.0,
    steps_json TEXT DEFAULT '[]',
    close_reason TEXT DEFAULT NULL
))";

// Of these only close_reason is also in the CREATE text; the others exist solely through this
// list, so taking an entry out would leave new files without that column. ALTER TABLE appends, so
// the position of a column can differ between an old file and a new one, and reads should name
// their columns.
constexpr const char* kTradesAdditions[] = {
    "ALTER TABLE trades ADD COLUMN realized_pnl REAL DEFAULT 0.0",
    "ALTER TABLE trades ADD COLUMN final_change_pct REAL",
    "ALTER TABLE trades ADD COLUMN final_pnl REAL",
    "ALTER TABLE trades ADD COLUMN final_max_change_pct REAL",
    "ALTER TABLE trades ADD COLUMN token_image_url TEXT",
    "ALTER TABLE trades ADD COLUMN comprehensive_score_at_buy REAL",
    "ALTER TABLE trades ADD COLUMN comprehensive_score_at_sell REAL",
    "ALTER TABLE trades ADD COLUMN macd_signal_at_buy TEXT",
    "ALTER TABLE trades ADD COLUMN macd_signal_at_sell TEXT",
    "ALTER TABLE trades ADD COLUMN close_reason TEXT",
    "ALTER TABLE trades ADD COLUMN buy_fees_breakdown TEXT",
    "ALTER TABLE trades ADD COLUMN sell_fees_breakdown TEXT",
    "ALTER TABLE trades ADD COLUMN effective_buy_price REAL DEFAULT 0.0",
    "ALTER TABLE trades ADD COLUMN effective_sell_price REAL DEFAULT 0.0",
    "ALTER TABLE trades ADD COLUMN total_fees_sol REAL DEFAULT 0.0",
    "ALTER TABLE trades ADD COLUMN net_pnl REAL DEFAULT 0.0",
    "ALTER TABLE trades ADD COLUMN buy_response_raw TEXT",
    "ALTER TABLE trades ADD COLUMN sell_response_raw TEXT",
};

// The key is unique, so each one has a single configuration text, and an update must replace the
// row rather than insert a second.
constexpr const char* kCreateCustomConfigs = R"(CREATE TABLE IF NOT EXISTS custom_configs (
    key TEXT PRIMARY KEY,
    config TEXT NOT NULL,
    updated_at INTEGER NOT NULL
))";

// Run before the configuration tables are looked at: they give an old
// global table the trailing-stop columns its rebuild copies from.
constexpr const char* kColumnMigrations[] = {
    "ALTER TABLE raw_transactions ADD COLUMN trader_public_key TEXT DEFAULT ''",
    "ALTER TABLE raw_transactions ADD COLUMN tx_type TEXT DEFAULT 'unknown'",
    "ALTER TABLE raw_transactions ADD COLUMN comprehensive_score REAL",
    "ALTER TABLE global_trading_config ADD COLUMN trailing_stop_enabled BOOLEAN NOT NULL DEFAULT 1",
    "ALTER TABLE global_trading_config ADD COLUMN trailing_retrace_pct REAL NOT NULL DEFAULT 50.0",
    "ALTER TABLE global_trading_config ADD COLUMN min_trailing_protection REAL NOT NULL DEFAULT 3.0",
    "ALTER TABLE global_trading_config ADD COLUMN min_profit_for_trailing REAL NOT NULL DEFAULT 35.0",
};

// The index on mint and timestamp together lets one token's transactions be read in time order
// without a separate sort. The one on timestamp alone also serves the time corrections below.
constexpr const char* kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_raw_transactions_mint ON raw_transactions(mint)",
    "CREATE INDEX IF NOT EXISTS idx_raw_transactions_timestamp ON raw_transactions(timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_raw_transactions_mint_timestamp ON raw_transactions(mint, timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_trades_mint ON trades(mint)",
    "CREATE INDEX IF NOT EXISTS idx_trades_status ON trades(status)",
    "CREATE INDEX IF NOT EXISTS idx_trades_open_date ON trades(open_date)",
    "CREATE INDEX IF NOT EXISTS idx_tokens_metadata_mint ON tokens_metadata(mint)",
};

// Older versions kept a creation's time as the stream sent it; every reader
// takes milliseconds, as for trades. Both ranges are walked on the time index,
// so a file already in milliseconds costs two empty look-ups. Each range
// lands in milliseconds, outside both, so a later opening moves nothing: a
// value past microseconds is left as it is rather than cut at every opening.
constexpr const char* kCreationTimesInMs[] = {
    "UPDATE raw_transactions SET timestamp = timestamp * 1000 "
    "WHERE timestamp BETWEEN 1 AND 999999999999 AND tx_type = 'create'",
    "UPDATE raw_transactions SET timestamp = timestamp / 1000 "
    "WHERE timestamp BETWEEN 1000000000000000 AND 999999999999999999 AND tx_type = 'create'",
};

// Taking the array by reference lets the compiler deduce its length, so a statement can be added
// to a list without changing a count.
template <std::size_t N>
void exec_each_ignoring_failure(SQLite::Database& db, const char* const (&statements)[N]) {
  // Each statement runs on its own, so a duplicate column does not keep the later ones from
  // running. Every failure is dropped, whatever its cause, so a statement whose success matters
  // does not belong in such a list.
  for (const char* statement : statements) (void)sql::exec(db, statement);
}

}  // namespace

// Each CREATE comes before the ALTERs of its table. The reverse order would fail silently on a new
// file and leave it without the columns that only the additions supply.
runtime::Status Database::create_main_tables() {
  if (runtime::Status s = sql::exec(db_, kCreateRawTransactions); !s) return s;
  (void)sql::exec(db_, "ALTER TABLE raw_transactions ADD COLUMN block INTEGER");
  if (runtime::Status s = sql::exec(db_, kCreateTokensMetadata); !s) return s;
  exec_each_ignoring_failure(db_, kTokensMetadataAdditions);
  if (runtime::Status s = sql::exec(db_, kCreateTrades); !s) return s;
  exec_each_ignoring_failure(db_, kTradesAdditions);
  return sql::exec(db_, kCreateCustomConfigs);
}

// The raw_transactions entries need that table to exist already. Where there is no
// global_trading_config table its four entries simply fail and change nothing.
void Database::run_column_migrations() { exec_each_ignoring_failure(db_, kColumnMigrations); }

// Unlike the lists above, this tells the expected failure from a real one. SQLite reports
// "duplicate column name: strategy" when the column is there, which counts as success; a locked
// file or a missing table is returned to the caller.
runtime::Status Database::migrate_add_strategy_column() {
  runtime::Status added = sql::exec(db_, "ALTER TABLE trades ADD COLUMN strategy TEXT");
  if (!added && added.error().find("duplicate column") != std::string::npos) return {};
  return added;
}

// A failure leaves the rows for the next opening.
void Database::store_creation_times_in_ms() { exec_each_ignoring_failure(db_, kCreationTimesInMs); }

// A failure ends the loop and is returned, and the indexes made before it are passed over by IF
// NOT EXISTS on a later call.
runtime::Status Database::create_indexes() {
  for (const char* statement : kIndexes) {
    if (runtime::Status s = sql::exec(db_, statement); !s) return s;
  }
  return {};
}

}  // namespace quorvel::database
