/*
 * Shrinks the stored tokens towards a target count by keeping the best ranked ones and deleting
 * the others together with their raw trades. The standings query measures the tokens traded within
 * the last day, best_mints picks from those figures, and whatever is neither picked nor tied to an
 * open or partial trade is deleted in one transaction. Counting, ranking and listing come before
 * that transaction, so an error in them leaves the tables untouched.
 */
#include <unordered_set>

#include "database/database.hpp"
#include "database/mint_statement.hpp"
#include "database/raw_trade_deletions.hpp"
#include "database/sql.hpp"
#include "database/time_window.hpp"
#include "database/token_quality.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

// Per token traded in the last day (?1), the figures of its ranking. Holders
// are the wallets that bought it: the stream shows no balances.
constexpr const char* kStandings =
    "SELECT tm.mint, "
    "EXISTS (SELECT 1 FROM raw_transactions r WHERE r.mint = tm.mint AND r.comprehensive_score IS NOT NULL), "
    "(SELECT price FROM raw_transactions r WHERE r.mint = tm.mint ORDER BY timestamp DESC LIMIT 1), "
    "(SELECT price FROM raw_transactions r WHERE r.mint = tm.mint AND r.timestamp > ?1 ORDER BY timestamp ASC LIMIT 1), "
    "(SELECT COUNT(DISTINCT trader_public_key) FROM raw_transactions r WHERE r.mint = tm.mint AND r.tx_type = 'buy'), "
    "(SELECT TOTAL(ABS(sol_amount)) FROM raw_transactions r WHERE r.mint = tm.mint AND r.timestamp > ?1), "
    "(SELECT MAX(timestamp) FROM raw_transactions r WHERE r.mint = tm.mint) "
    "FROM tokens_metadata tm WHERE EXISTS "
    "(SELECT 1 FROM raw_transactions r WHERE r.mint = tm.mint AND r.timestamp > ?1)";

// One bound cut-off serves the three places where ?1 stands in the query, and the trade ages are
// measured from the same `now`. A token without a trade after the cut-off yields no row, so it
// cannot be ranked.
runtime::Result<std::vector<TokenStanding>> standings(SQLite::Database& db, std::int64_t now) {
  return sql::guard([&]() -> runtime::Result<std::vector<TokenStanding>> {
    SQLite::Statement query(db, kStandings);
    query.bind(1, now - kDayMs);
    std::vector<TokenStanding> tokens;
    while (query.executeStep()) {
      sql::RowReader row(query);
      TokenStanding t;
      t.mint = row.text(0);
      t.has_score = row.flag(1);
      t.last_price = row.real(2);
      const double first_price = row.real(3);
      t.holders = row.integer(4);
      t.volume_24h = row.real(5);
      t.last_trade_age_ms = now - row.integer(6);
      // Checked once after all columns are read. One unreadable row fails the whole ranking, and
      // the caller then returns before it deletes anything.
      if (!row.ok()) return row.error();
      // Measured from the earliest trade inside the day, not the token's first ever: 0.002 then
      // 0.003 gives 50. A first price of zero would divide by zero, so it counts as no change.
      t.price_change_24h = first_price > 0 ? (t.last_price - first_price) / first_price * 100.0 : 0.0;
      tokens.push_back(std::move(t));
    }
    return tokens;
  });
}

}  // namespace

// Returns the tokens deleted and the tokens left. At or below the target nothing is ranked or
// deleted.
runtime::Result<CleanupCounts> Database::cleanup_to_best_tokens(std::uint64_t target) {
  auto total = count_token_metadata();
  if (!total) return runtime::make_error(total.error());
  const auto before = static_cast<std::uint64_t>(*total);
  if (before <= target) return CleanupCounts{0, before};

  auto ranked = standings(db_, runtime::synced_now_ms());
  if (!ranked) return runtime::make_error(ranked.error());
  const std::vector<std::string> best = best_mints(std::move(*ranked), target);
  // Without a single ranked token there is nothing to measure the others by.
  if (best.empty()) return CleanupCounts{0, before};
  const std::unordered_set<std::string> keep(best.begin(), best.end());

  // Tokens with a live trade never enter this list, so they stay on top of the ranked ones: a
  // target of 100 with 100 ranked tokens and 5 others in open trades leaves 105.
  auto listed = sql::guard([&] {
    SQLite::Statement query(db_,
                            "SELECT mint FROM tokens_metadata WHERE mint NOT IN "
                            "(SELECT mint FROM trades WHERE status IN ('open', 'partial'))");
    return text_rows(query);
  });
  if (!listed) return runtime::make_error(listed.error());
  std::vector<std::string> others;
  for (auto& mint : *listed) {
    if (!keep.contains(mint)) others.push_back(std::move(mint));
  }
  if (others.empty()) return CleanupCounts{0, before};

  std::uint64_t deleted = 0;
  // Declared outside the transaction, so it gathers the raw rows of all the mints and lives until
  // the transaction has ended.
  RawTradeDeletion deletion;
  // All or nothing: a failure part-way must not leave tokens half removed.
  const runtime::Status removed_all = in_immediate_transaction([&]() -> runtime::Status {
    for (const auto& mint : others) {
      const auto transactions = run_for_mint(db_, "DELETE FROM raw_transactions WHERE mint = ?", mint);
      if (!transactions) return runtime::make_error(transactions.error());
      deletion.removed(*transactions);
      const auto removed = run_for_mint(db_, "DELETE FROM tokens_metadata WHERE mint = ?", mint);
      if (!removed) return runtime::make_error(removed.error());
      // A mint whose metadata row is already gone adds nothing to the count.
      if (*removed > 0) ++deleted;
    }
    return {};
  });
  if (!removed_all) return runtime::make_error(removed_all.error());

  // Counted afresh rather than subtracted, so tokens stored or removed since the first count are
  // included.
  auto after = count_token_metadata();
  if (!after) return runtime::make_error(after.error());
  const auto remaining = static_cast<std::uint64_t>(*after);
  if (remaining != target) {
    kLog.warn("[DB-CLEANUP] WARNING: Expected {} tokens but have {} in DB after cleanup!", target, remaining);
  }
  return CleanupCounts{deleted, remaining};
}

}  // namespace quorvel::database
