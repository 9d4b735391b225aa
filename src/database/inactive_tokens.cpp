/*
 * Finds tokens that count as inactive. A shared first step picks up to 1000 of the oldest-fetched
 * mints, or none when the period is short or the trade stream quiet; the listing then drops mints
 * with open or partial trades, and the preview asks for the activity verdict as well. The cleanup
 * answers how many mints the preview found.
 */
#include "database/database.hpp"
#include "database/mint_statement.hpp"
#include "database/sql.hpp"
#include "database/time_window.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::database {
namespace {

constexpr std::int64_t kShortestPeriodMinutes = 30;
constexpr std::int64_t kQuietWindowMs = 600'000;
// Fewer trades than this in the quiet window: the stream itself is silent,
// and no token is judged by it.
constexpr std::int64_t kLiveStreamTrades = 5;

}  // namespace

runtime::Result<bool> Database::has_open_trades(const std::string& mint) {
  auto open = count_for_mint(db_, "SELECT COUNT(*) FROM trades WHERE mint = ?1 AND status IN ('open', 'partial')", mint);
  if (!open) return runtime::make_error(open.error());
  return *open > 0;
}

runtime::Result<std::vector<std::string>> Database::inactive_candidates(std::int64_t inactive_minutes) {
  // A period of 29 minutes answers an empty list, not an error; 30 goes on.
  if (inactive_minutes < kShortestPeriodMinutes) return std::vector<std::string>{};
  const std::int64_t now = runtime::synced_now_ms();
  auto recent = sql::guard([&] {
    SQLite::Statement query(db_, "SELECT COUNT(*) FROM raw_transactions WHERE timestamp > ?1");
    query.bind(1, now - kQuietWindowMs);
    query.executeStep();
    return query.getColumn(0).getInt64();
  });
  // A failed count is treated like a quiet stream: an error, or four trades in the last ten
  // minutes, gives no candidates, while five let the scan go on.
  if (!recent || *recent < kLiveStreamTrades) return std::vector<std::string>{};

  return sql::guard([&]() -> runtime::Result<std::vector<std::string>> {
    SQLite::Statement query(db_,
                            "SELECT mint FROM tokens_metadata WHERE fetched_at < ?1 ORDER BY fetched_at ASC LIMIT 1000");
    query.bind(1, window_start(now, inactive_minutes, kMinuteMs));
    return text_rows(query);
  });
}

runtime::Result<std::vector<std::string>> Database::preview_inactive_tokens(std::int64_t inactive_minutes) {
  auto candidates = inactive_candidates(inactive_minutes);
  if (!candidates) return candidates;
  std::vector<std::string> inactive;
  for (auto& mint : *candidates) {
    const auto open = has_open_trades(mint);
    // A mint whose trades could not be looked up is passed over, so a failed read cannot make it
    // count as inactive.
    if (!open || *open) continue;
    // Despite the method's name, true means that the token counts as inactive.
    if (get_token_activity(mint)) inactive.push_back(std::move(mint));
  }
  return inactive;
}

runtime::Result<std::uint64_t> Database::cleanup_inactive_tokens(std::int64_t inactive_minutes) {
  auto inactive = preview_inactive_tokens(inactive_minutes);
  if (!inactive) return runtime::make_error(inactive.error());
  return static_cast<std::uint64_t>(inactive->size());
}

// Old enough and without an open or partial trade; a mint whose trades could
// not be looked up is left out.
runtime::Result<std::vector<std::string>> Database::get_inactive_tokens_list(std::int64_t inactive_minutes) {
  auto candidates = inactive_candidates(inactive_minutes);
  if (!candidates) return candidates;
  std::vector<std::string> listed;
  for (auto& mint : *candidates) {
    const auto open = has_open_trades(mint);
    if (open && !*open) listed.push_back(std::move(mint));
  }
  return listed;
}

}  // namespace quorvel::database
