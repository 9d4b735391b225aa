#include <limits>

#include "app/state.hpp"
#include "database/database.hpp"
#include "database/mint_statement.hpp"
#include "database/sql.hpp"
#include "database/time_window.hpp"
#include "modules/timestamps.hpp"

// Cleanups run once at start-up.
namespace quorvel::database {

// Tokens fetched before the last activity (or an hour ago, with none
// recorded) that never traded; metadata times are milliseconds, so only
// `fetched_at` is compared. Tokens with open or partial trades stay.
Result<std::uint64_t> Database::cleanup_tokens_without_history() {
  const auto last_activity = modules::read_last_activity();
  if (!last_activity) return std::uint64_t{0};
  const std::int64_t base = last_activity->value_or(app::synced_now_ms() - kHourMs);
  const std::int64_t threshold =
      base > std::numeric_limits<std::int64_t>::max() - kMinuteMs ? std::numeric_limits<std::int64_t>::max()
                                                                   : base + kMinuteMs;

  auto silent = sql::guard([&] {
    SQLite::Statement query(db_,
                            "SELECT tm.mint FROM tokens_metadata tm LEFT JOIN raw_transactions rt ON tm.mint = rt.mint "
                            "WHERE rt.mint IS NULL AND tm.fetched_at < ?1 AND tm.mint NOT IN "
                            "(SELECT mint FROM trades WHERE status IN ('open', 'partial')) ORDER BY tm.fetched_at ASC");
    query.bind(1, threshold);
    return text_rows(query);
  });
  if (!silent) return make_error(silent.error());

  std::uint64_t deleted = 0;
  for (const auto& mint : *silent) {
    (void)run_for_mint(db_, "DELETE FROM raw_transactions WHERE mint = ?1", mint);
    const auto removed = run_for_mint(db_, "DELETE FROM tokens_metadata WHERE mint = ?1", mint);
    if (removed && *removed > 0) ++deleted;
  }
  return deleted;
}

}  // namespace quorvel::database
