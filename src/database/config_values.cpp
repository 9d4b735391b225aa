/*
 * Reads and writes single values of the config table, where numbers are kept as text. The starting
 * balance has one key per trading mode: current_mode_key reads the mode from global_trading_config
 * at each call, and get_initial_balance and store_initial_balance use the key it picks, so a
 * change of mode takes effect at once.
 */
#include <fmt/format.h>

#include "database/database.hpp"
#include "database/sql.hpp"
#include "utils/console_line.hpp"
#include "utils/parse_number.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::database {
namespace {

constexpr double kDefaultInitialBalance = 10.0;

struct ModeKey {
  std::string mode;
  const char* key;
  bool real() const { return mode == "real"; }
};

// Only the exact text "real" selects real mode; any failure to read the mode
// counts as simulation.
ModeKey current_mode_key(SQLite::Database& db) {
  auto mode = sql::guard([&]() -> runtime::Result<std::string> {
    SQLite::Statement query(db, "SELECT trading_mode FROM global_trading_config WHERE id = 1");
    if (!query.executeStep()) return runtime::Result<std::string>::failure("no row");
    return sql::text_column(query, 0);
  });
  // The mode text is kept as read, so an unknown word still uses the simulation key but appears
  // unchanged in the console line.
  ModeKey result{mode ? *mode : "simulation", nullptr};
  result.key = result.real() ? "initial_balance_real" : "initial_balance_simulation";
  return result;
}

runtime::Status store_initial_balance_of(SQLite::Database& db, const ModeKey& mode, double amount) {
  const std::string text = utils::plain_number(amount);
  runtime::Status stored = sql::guard([&] {
    // REPLACE removes the old row first, so both time columns, not named here, restart at the
    // current time.
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO config (key, value) VALUES (?1, ?2)");
    insert.bind(1, mode.key);
    insert.bind(2, text);
    insert.exec();
  });
  if (stored) utils::print_console_line(fmt::format("💰 Stored initial balance for {} mode: {} SOL", mode.mode, text));
  return stored;
}

}  // namespace

runtime::Result<std::optional<std::string>> Database::get_config_value(const std::string& key) {
  return sql::guard([&]() -> runtime::Result<std::optional<std::string>> {
    SQLite::Statement query(db_, "SELECT value FROM config WHERE key = ?1");
    query.bind(1, key);
    // No row is a success with an empty optional, so callers can tell a missing key from a failed
    // read.
    if (!query.executeStep()) return std::optional<std::string>{};
    auto value = sql::text_column(query, 0);
    if (!value) return runtime::make_error(value.error());
    return std::optional<std::string>(std::move(*value));
  });
}

runtime::Status Database::store_wallet_sol_balance(double balance) {
  return sql::guard([&] {
    SQLite::Statement insert(db_,
                             "INSERT OR REPLACE INTO config (key, value, updated_at)\n"
                             "             VALUES (?1, ?2, strftime('%s', 'now'))");
    insert.bind(1, "wallet_sol_balance_real");
    insert.bind(2, utils::plain_number(balance));
    insert.exec();
  });
}

runtime::Result<std::optional<double>> Database::get_initial_balance() {
  const ModeKey mode = current_mode_key(db_);
  auto stored = get_config_value(mode.key);
  if (!stored) return runtime::make_error(stored.error());
  // Without a row, real mode reports an unknown balance while simulation assumes 10. Stored text
  // that does not parse gives 10 in either mode.
  if (!*stored) return mode.real() ? std::nullopt : std::optional<double>(kDefaultInitialBalance);
  return std::optional<double>(utils::parse_f64(**stored).value_or(kDefaultInitialBalance));
}

runtime::Status Database::store_initial_balance(double amount) { return store_initial_balance_of(db_, current_mode_key(db_), amount); }

runtime::Status Database::store_real_initial_balance(double amount) {
  // Names the real key directly, so the configured mode is not consulted.
  return store_initial_balance_of(db_, {"real", "initial_balance_real"}, amount);
}

}  // namespace quorvel::database
