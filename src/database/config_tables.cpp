/*
 * Brings the configuration tables to their current layout on each opening, driven by
 * init_config_tables. Tables are first created or rebuilt, then missing columns are added one
 * statement at a time, then strategy parameters and default rows are filled in, because the later
 * stages rely on the columns the earlier ones leave. A rebuild copies rows into a `*_new` table
 * described by a Rebuild record and renames it. Seeding uses INSERT OR IGNORE, so values already
 * stored win over defaults. A failed column addition is ignored, while a failed table creation or
 * rebuild ends the sequence.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/trading_configuration.hpp"
#include "database/database.hpp"
#include "database/sql.hpp"
#include "log/log.hpp"
#include "utils/console_line.hpp"
#include "utils/text.hpp"

// The four configuration tables: created, converted from older layouts, and
// seeded with what is missing. Each step is safe to repeat at every opening.
namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

// Shared by the plain CREATE and the rebuild, so a fresh table and a converted one have the same
// columns. strftime returns text, which the INTEGER affinity of the time columns turns into a
// number.
const std::string kGlobalColumns = R"( (
    id INTEGER PRIMARY KEY DEFAULT 1,
    buy_amount_sol REAL NOT NULL DEFAULT 0.1,
    max_trades_per_token INTEGER NOT NULL DEFAULT 1,
    max_concurrent_trades INTEGER NOT NULL DEFAULT 3,
    stop_loss_pct REAL NOT NULL DEFAULT 15.0,
    take_profit_config TEXT NOT NULL DEFAULT '{"mode":"sell_all","sell_all_at_pct":50.0,"steps":[{"profit_pct":0.0,"sell_percentage":0.0}]}',
    trading_mode TEXT NOT NULL DEFAULT 'simulation',
    execution_mode TEXT NOT NULL DEFAULT 'local',
    trading_enabled BOOLEAN NOT NULL DEFAULT 1,
    max_age_minutes REAL NOT NULL DEFAULT 5.0,
    max_total_sol_at_risk REAL NOT NULL DEFAULT 2.0,
    trailing_stop_enabled BOOLEAN NOT NULL DEFAULT 1,
    trailing_retrace_pct REAL NOT NULL DEFAULT 50.0,
    min_trailing_protection REAL NOT NULL DEFAULT 3.0,
    min_profit_for_trailing REAL NOT NULL DEFAULT 35.0,
    created_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now')),
    updated_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now'))
))";

const std::string kStrategyColumns = R"( (
    strategy_name TEXT PRIMARY KEY,
    entry_threshold REAL NOT NULL DEFAULT 65.0,
    custom_params TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now')),
    updated_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now'))
))";

// Row 1 of an old global table keeps its amounts, modes and limits; the
// trailing values restart from 50 / 3 / 35 and the take profit from its
// column default.
constexpr const char* kCopyGlobalRow = R"(INSERT INTO global_trading_config_new (
    id, buy_amount_sol, max_trades_per_token, max_concurrent_trades, stop_loss_pct, trading_mode,
    execution_mode, trading_enabled, max_age_minutes, max_total_sol_at_risk, trailing_stop_enabled,
    trailing_retrace_pct, min_trailing_protection, min_profit_for_trailing, created_at, updated_at)
  SELECT id, buy_amount_sol, max_trades_per_token, max_concurrent_trades, stop_loss_pct, trading_mode,
    execution_mode, trading_enabled, max_age_minutes, max_total_sol_at_risk, trailing_stop_enabled,
    50.0, 3.0, 35.0, COALESCE(created_at, strftime('%s', 'now')), COALESCE(updated_at, strftime('%s', 'now'))
  FROM global_trading_config WHERE id = 1)";

// Columns outside this list go with the old table: a stored take_profit_pct is dropped and the
// additions bring the column back at 25.0. COALESCE is needed because the new time columns are NOT
// NULL and an older row may hold NULL.
constexpr const char* kCopyStrategyRows = R"(INSERT INTO strategy_configs_new (
    strategy_name, entry_threshold, custom_params, created_at, updated_at)
  SELECT strategy_name, entry_threshold, custom_params,
    COALESCE(created_at, strftime('%s', 'now')), COALESCE(updated_at, strftime('%s', 'now'))
  FROM strategy_configs)";

// The SQL of one table conversion, in the order rebuild runs it. `create_new` is a std::string
// because it is joined from a shared column list at start-up; `table` is the name looked up to
// decide whether there are rows to copy.
struct Rebuild {
  const char* table;
  const char* drop_stale;
  std::string create_new;
  const char* copy;
  const char* drop_old;
  const char* rename;
};

// Must stay below kGlobalColumns: strings at namespace scope are initialized in order of
// definition, and this record is built from that text.
const Rebuild kGlobalRebuild{
    "global_trading_config",
    "DROP TABLE IF EXISTS global_trading_config_new",
    "CREATE TABLE global_trading_config_new" + kGlobalColumns,
    kCopyGlobalRow,
    "DROP TABLE global_trading_config",
    "ALTER TABLE global_trading_config_new RENAME TO global_trading_config",
};

const Rebuild kStrategyRebuild{
    "strategy_configs",
    "DROP TABLE IF EXISTS strategy_configs_new",
    "CREATE TABLE strategy_configs_new" + kStrategyColumns,
    kCopyStrategyRows,
    "DROP TABLE strategy_configs",
    "ALTER TABLE strategy_configs_new RENAME TO strategy_configs",
};

// SQLite has no ADD COLUMN IF NOT EXISTS, so each statement is simply tried and fails when its
// column is there. In an existing table the default also fills the rows already stored.
constexpr const char* kConfigColumnAdditions[] = {
    "ALTER TABLE global_trading_config ADD COLUMN stop_loss_pct REAL DEFAULT 15.0",
    "ALTER TABLE global_trading_config ADD COLUMN trading_mode TEXT DEFAULT 'simulation'",
    "ALTER TABLE global_trading_config ADD COLUMN execution_mode TEXT DEFAULT 'local'",
    "ALTER TABLE global_trading_config ADD COLUMN max_age_minutes REAL DEFAULT 5.0",
    "ALTER TABLE global_trading_config ADD COLUMN min_entry_score_threshold REAL DEFAULT 50.0",
    "ALTER TABLE global_trading_config ADD COLUMN max_total_sol_at_risk REAL DEFAULT 2.0",
    "ALTER TABLE global_trading_config ADD COLUMN score_exit_threshold REAL DEFAULT 25.0",
    "ALTER TABLE global_trading_config ADD COLUMN score_exit_enabled BOOLEAN DEFAULT 1",
    "ALTER TABLE strategy_configs ADD COLUMN entry_threshold REAL DEFAULT 0.6",
    "ALTER TABLE strategy_configs ADD COLUMN take_profit_pct REAL DEFAULT 25.0",
    "ALTER TABLE strategy_configs ADD COLUMN custom_params TEXT DEFAULT '{}'",
    "ALTER TABLE global_trading_config ADD COLUMN priority_fee_sol REAL DEFAULT 0.00005",
    "ALTER TABLE global_trading_config ADD COLUMN network_fee_sol REAL DEFAULT 0.000005",
    "ALTER TABLE global_trading_config ADD COLUMN slippage_percentage REAL DEFAULT 1.0",
    "ALTER TABLE global_trading_config ADD COLUMN timeframe_seconds INTEGER DEFAULT 1",
    "ALTER TABLE global_trading_config ADD COLUMN timeframe_mode TEXT DEFAULT 'live'",
    "ALTER TABLE global_trading_config ADD COLUMN max_spread_percentage REAL DEFAULT 10.0",
    "ALTER TABLE global_trading_config ADD COLUMN buy_once_only BOOLEAN DEFAULT 0",
};

// Kept apart from the list because its success is the signal that the legacy flag has yet to be
// carried over.
constexpr const char* kAddAutoSellEnabled =
    "ALTER TABLE global_trading_config ADD COLUMN manual_trades_auto_sell_enabled BOOLEAN DEFAULT 1";

// OR IGNORE skips the insert when row 1 exists, so saved settings are kept. The parameter numbers
// follow the column list after the literal id, and seed_global_row binds in that same order.
constexpr const char* kSeedGlobalRow = R"(INSERT OR IGNORE INTO global_trading_config (
    id, buy_amount_sol, max_trades_per_token, max_concurrent_trades, stop_loss_pct, take_profit_config,
    trading_mode, execution_mode, trading_enabled, max_age_minutes, max_total_sol_at_risk,
    trailing_stop_enabled, trailing_retrace_pct, min_trailing_protection, min_profit_for_trailing)
  VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14))";

struct SeededKey {
  const char* key;
  const char* value;
};

// Balances are text because config.value is a TEXT column. The real one starts at 0.0, so
// get_initial_balance finds a row for real mode too.
constexpr SeededKey kSeededKeys[] = {
    {"initial_sol_balance", "10.0"},
    {"initial_balance_simulation", "10.0"},
    {"initial_balance_real", "0.0"},
    {"wallet_sol_balance_real", "0.0"},
};

bool has_column(SQLite::Database& db, const char* pragma_table_info, const char* column) {
  auto columns = sql::table_columns(db, pragma_table_info);
  return columns && std::find(columns->begin(), columns->end(), column) != columns->end();
}

runtime::Result<bool> table_exists(SQLite::Database& db, const char* table) {
  return sql::guard([&] {
    SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type='table' AND name=?1");
    query.bind(1, table);
    return query.executeStep();
  });
}

// One transaction, so a crash or a failed copy never leaves the table half
// converted; a `*_new` left by an older program is dropped first.
runtime::Status rebuild(SQLite::Database& db, const Rebuild& r) {
  return sql::in_immediate_transaction(db, [&]() -> runtime::Status {
    if (runtime::Status s = sql::exec(db, r.drop_stale); !s) return s;
    if (runtime::Status s = sql::exec(db, r.create_new.c_str()); !s) return s;
    // A new database has no old table, so the empty new one is only renamed. A failed lookup also
    // counts as absent, but then the rename fails if the old table is there, since SQLite refuses
    // a name in use.
    if (table_exists(db, r.table).value_or(false)) {
      if (runtime::Status s = sql::exec(db, r.copy); !s) return s;
      // The old table must go before the rename, which needs its name free.
      if (runtime::Status s = sql::exec(db, r.drop_old); !s) return s;
    }
    return sql::exec(db, r.rename);
  });
}

runtime::Status prepare_global_table(SQLite::Database& db) {
  // `take_profit_config` marks the current layout. With it present the CREATE changes nothing;
  // without it, on a new database or an old table, the rebuild makes the table.
  if (has_column(db, "PRAGMA table_info(global_trading_config)", "take_profit_config")) {
    return sql::exec(db, ("CREATE TABLE IF NOT EXISTS global_trading_config" + kGlobalColumns).c_str());
  }
  return rebuild(db, kGlobalRebuild);
}

// The column added by the additions below makes every later opening rebuild
// this table; the rebuild keeps every row.
runtime::Status prepare_strategy_table(SQLite::Database& db) {
  // On a new database the check is false, so the table is created plainly here and gains
  // take_profit_pct later in the same opening.
  if (has_column(db, "PRAGMA table_info(strategy_configs)", "take_profit_pct")) return rebuild(db, kStrategyRebuild);
  return sql::exec(db, ("CREATE TABLE IF NOT EXISTS strategy_configs" + kStrategyColumns).c_str());
}

// True when this opening added `manual_trades_auto_sell_enabled`.
bool add_config_columns(SQLite::Database& db) {
  // The usual error here is a duplicate column, so results are discarded and the remaining
  // additions still run.
  for (const char* statement : kConfigColumnAdditions) (void)sql::exec(db, statement);
  return sql::exec(db, kAddAutoSellEnabled).ok();
}

// Carries the inverted legacy flag over once, in the opening that added the
// new column, so a later choice of the user is never overwritten.
void convert_legacy_auto_sell_flag(SQLite::Database& db) {
  auto legacy = sql::guard([&] {
    SQLite::Statement count(db,
                            "SELECT COUNT(*) FROM pragma_table_info('global_trading_config') "
                            "WHERE name = 'manual_trades_auto_sell_disabled'");
    count.executeStep();
    return count.getColumn(0).getInt64() > 0;
  });
  // A failed lookup is treated as no legacy column, which leaves the new flag at its default of 1.
  if (!legacy.value_or(false)) return;
  // A legacy value of 1 becomes 0; 0 and NULL both become 1, because NULL = 1 is not true and
  // falls to ELSE.
  runtime::Status converted = sql::exec(db,
                               "UPDATE global_trading_config SET manual_trades_auto_sell_enabled = "
                               "CASE WHEN manual_trades_auto_sell_disabled = 1 THEN 0 ELSE 1 END");
  if (converted) {
    utils::print_console_line(
        "✅ Migrated manual_trades_auto_sell_disabled → manual_trades_auto_sell_enabled with inverted logic");
  }
}

// Row 1 from the default configuration; every other column takes its default.
runtime::Status seed_global_row(SQLite::Database& db) {
  const config::GlobalTradingConfig defaults;
  return sql::guard([&] {
    SQLite::Statement insert(db, kSeedGlobalRow);
    insert.bind(1, defaults.buy_amount_sol);
    insert.bind(2, static_cast<int64_t>(defaults.max_trades_per_token));
    insert.bind(3, static_cast<int64_t>(defaults.max_concurrent_trades));
    insert.bind(4, defaults.stop_loss_pct);
    insert.bind(5, defaults.take_profit.to_json());
    insert.bind(6, defaults.trading_mode);
    insert.bind(7, defaults.execution_mode);
    insert.bind(8, defaults.trading_enabled);
    insert.bind(9, defaults.max_age_minutes);
    insert.bind(10, defaults.max_total_sol_at_risk);
    insert.bind(11, defaults.trailing_stop_enabled);
    insert.bind(12, defaults.trailing_retrace_pct);
    insert.bind(13, defaults.min_trailing_protection);
    insert.bind(14, defaults.min_profit_for_trailing);
    insert.exec();
  });
}

runtime::Status seed_config_keys(SQLite::Database& db) {
  return sql::guard([&] {
    for (const auto& seeded : kSeededKeys) {
      // OR IGNORE relies on `key` being the primary key: a balance already stored keeps its value.
      SQLite::Statement insert(db, "INSERT OR IGNORE INTO config (key, value) VALUES (?1, ?2)");
      insert.bind(1, seeded.key);
      insert.bind(2, seeded.value);
      insert.exec();
    }
  });
}

// Compares names at the top level only: differing values, nested keys and extra stored keys do not
// count as missing. An empty `builtin` gives true.
bool has_every_key(const nlohmann::json& stored, const nlohmann::json& builtin) {
  for (const auto& item : builtin.items()) {
    if (!stored.contains(item.key())) return false;
  }
  return true;
}

}  // namespace

// Brings the stored parameters of every built-in strategy up to the built-in
// ones: missing rows and empty parameters are written whole, missing keys are
// added while stored values win.
runtime::Status Database::migrate_strategy_parameters() {
  const auto builtins = config::default_strategy_configs().strategies;
  kLog.info("🔧 [DB-MIGRATION] Starting strategy migration with {} default strategies", builtins.size());
  for (const auto& [name, parameters] : builtins) {
    kLog.info("🔧 [DB-MIGRATION] Processing strategy: {}", name);
    auto query = sql::guard([&] {
      return std::make_unique<SQLite::Statement>(db_, "SELECT custom_params FROM strategy_configs WHERE strategy_name = ?1");
    });
    // A statement that cannot be prepared ends the whole migration, since the same SQL serves the
    // next strategy too; a row that cannot be read, below, skips just that strategy.
    if (!query) return runtime::make_error(query.error());
    auto stored = sql::guard([&]() -> runtime::Result<std::optional<std::string>> {
      (*query)->bind(1, name);
      if (!(*query)->executeStep()) return std::optional<std::string>{};
      auto text = sql::text_column(**query, 0);
      if (!text) return runtime::make_error(text.error());
      return std::optional<std::string>(std::move(*text));
    });
    if (!stored) {
      kLog.warn("🔧 [DB-MIGRATION] Error processing strategy '{}': {}", name, stored.error());
      continue;
    }
    if (!*stored) {
      kLog.info("🔧 [DB-MIGRATION] Strategy '{}' doesn't exist, creating with defaults", name);
      (void)save_strategy_config(name, parameters);
      continue;
    }
    const std::string_view trimmed = utils::trim(**stored);
    if (trimmed.empty() || trimmed == "{}") {
      kLog.info("🔧 [DB-MIGRATION] Strategy '{}' has empty params, updating with defaults", name);
      (void)save_strategy_config(name, parameters);
      continue;
    }
    // Text that is not JSON counts as an empty object, so it gets every key.
    nlohmann::json current = nlohmann::json::parse(**stored, nullptr, false);
    if (current.is_discarded()) current = nlohmann::json::object();
    const nlohmann::json& builtin = parameters.custom_params;
    // Valid JSON that is not an object, such as `[1]`, also ends here and is left as stored,
    // because it has no keys to merge.
    if (!current.is_object() || !builtin.is_object() || builtin.empty() || has_every_key(current, builtin)) {
      kLog.info("🔧 [DB-MIGRATION] Strategy '{}' already has all params up-to-date", name);
      continue;
    }
    kLog.info("🔧 [DB-MIGRATION] Strategy '{}' missing keys - merging with defaults", name);
    // Built-in parameters are laid down first and stored ones written over them: built-in {a:1,
    // b:2} with stored {a:5, c:7} gives {a:5, b:2, c:7}.
    config::StrategyParameters merged{parameters.entry_threshold, builtin};
    for (const auto& item : current.items()) merged.custom_params[item.key()] = item.value();
    (void)save_strategy_config(name, merged);
  }
  kLog.info("🔧 [DB-MIGRATION] Strategy migration completed");
  return {};
}

// The order matters. Both tables must be settled before the column additions, since a rebuild
// leaves only the columns of its layout; strategy parameters are read from custom_params, which an
// addition may have just created; and the config table must exist before its keys are seeded. The
// first error returned stops the later steps, and the next opening starts again from the top.
runtime::Status Database::init_config_tables() {
  if (runtime::Status s = prepare_global_table(db_); !s) return s;
  if (runtime::Status s = prepare_strategy_table(db_); !s) return s;
  if (runtime::Status s = sql::exec(db_, R"(CREATE TABLE IF NOT EXISTS active_strategy (
    id INTEGER PRIMARY KEY DEFAULT 1,
    strategy_name TEXT NOT NULL DEFAULT 'bollinger',
    updated_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now'))
))");
      !s) {
    return s;
  }
  if (add_config_columns(db_)) convert_legacy_auto_sell_flag(db_);
  if (runtime::Status s = migrate_strategy_parameters(); !s) return s;
  (void)sql::exec(db_, "DELETE FROM strategy_configs WHERE strategy_name = 'conservative'");
  if (runtime::Status s = sql::exec(db_, "INSERT OR IGNORE INTO active_strategy (id, strategy_name) VALUES (1, 'bollinger')");
      !s) {
    return s;
  }
  if (runtime::Status s = seed_global_row(db_); !s) return s;
  if (runtime::Status s = sql::exec(db_, R"(CREATE TABLE IF NOT EXISTS config (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    created_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now')),
    updated_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now'))
))");
      !s) {
    return s;
  }
  return seed_config_keys(db_);
}

}  // namespace quorvel::database
