/*
 * Removes a list of mints from the database and returns how many of them lost their metadata and
 * how many metadata rows are left. It goes over the list twice: the first pass closes trades that
 * are still open or partial, the second deletes raw transactions and then metadata, mint by mint.
 * A statement that fails for one mint does not stop the loop; only the metadata counts taken
 * before and after can make the call return an error.
 */
#include <fmt/format.h>

#include "database/database.hpp"
#include "database/mint_statement.hpp"
#include "database/mint_text.hpp"
#include "database/raw_trade_deletions.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

// ["a", "b"]: how the force-closed mints are shown.
std::string quoted_list(const std::vector<std::string>& mints) {
  std::string out = "[";
  for (const auto& mint : mints) {
    // The opening bracket is the one character present before the first mint, so the separator
    // goes in front of every mint but the first. An empty list gives [].
    if (out.size() > 1) out += ", ";
    out += '"' + mint + '"';
  }
  return out + "]";
}

}  // namespace

// Callers pass tokens without open trades; any they still have are closed as
// removed first, and loudly, since the caller's filter has failed.
runtime::Result<CleanupCounts> Database::cleanup_by_mint_list(const std::vector<std::string>& mints) {
  // Counted before anything changes: it is the answer for an empty list and the base of the
  // comparison at the end.
  auto before = count_token_metadata();
  if (!before) return runtime::make_error(before.error());
  if (mints.empty()) {
    kLog.info("[DB-CLEANUP-MINT] No tokens to remove");
    return CleanupCounts{0, static_cast<std::uint64_t>(*before)};
  }

  kLog.info("[DB-CLEANUP-MINT] 🔒 Safety check: Verifying no tokens with open trades...");
  // One instant for the whole pass, so each forced close is handed the same time.
  const std::int64_t now = runtime::synced_now_ms();
  std::uint64_t force_closed = 0;
  std::vector<std::string> closed_mints;
  for (const auto& mint : mints) {
    const std::int64_t open =
        count_for_mint(db_, "SELECT COUNT(*) FROM trades WHERE mint = ? AND status IN ('open', 'partial')", mint)
            .value_or(0);
    if (open <= 0) continue;
    // A view into the caller's string, not a copy; it is valid because the list outlives the loop.
    const std::string_view token = short_mint(mint);
    kLog.error("🚨🚨🚨 [CRITICAL-BUG] Token {} with {} OPEN TRADES passed to cleanup! This is a caller bug!", token,
               open);
    kLog.warn("[DB-CLEANUP-MINT] ⚠️ Emergency: Force closing {} trades for token {} (SHOULD NOT HAPPEN)", open, token);
    // Noted before the close is tried, so the list logged below can also name a mint whose close
    // failed.
    closed_mints.push_back(mint);
    const auto closed = force_close_trades_token_removed(mint, now);
    if (closed) {
      force_closed += *closed;
      kLog.info("[DB-CLEANUP-MINT] ✅ Force closed {} trades for token {}", *closed, token);
    } else {
      kLog.warn("[DB-CLEANUP-MINT] ❌ Failed to close trades for token {}: {}", token, closed.error());
    }
  }
  if (force_closed > 0) {
    kLog.error("🚨🚨🚨 [CRITICAL-BUG] Force closed {} open trades! Tokens: {}", force_closed, quoted_list(closed_mints));
    kLog.error("🚨 This should NEVER happen - indicates a bug in cleanup filtering logic!");
  } else {
    kLog.info("[DB-CLEANUP-MINT] ✅ Safety check passed: No open trades found");
  }

  std::uint64_t deleted = 0;
  RawTradeDeletion deletion;
  for (const auto& mint : mints) {
    const std::string_view token = short_mint(mint);
    const std::int64_t transactions =
        count_for_mint(db_, "SELECT COUNT(*) FROM raw_transactions WHERE mint = ?", mint).value_or(0);
    const std::int64_t trades = count_for_mint(db_, "SELECT COUNT(*) FROM trades WHERE mint = ?", mint).value_or(0);
    // Trades of any status count here, unlike in the first pass. A mint with a single closed trade
    // keeps its raw transactions, yet its metadata is still deleted below.
    if (trades < 1) {
      const auto removed = run_for_mint(db_, "DELETE FROM raw_transactions WHERE mint = ?", mint);
      if (removed) {
        deletion.removed(*removed);
      } else {
        kLog.warn("[DB-CLEANUP-MINT] Failed to delete transactions for token {}: {}", token, removed.error());
      }
    } else {
      // The trades' history stays with them.
      kLog.info("[DB-CLEANUP-MINT] ⚠️ Token {} has {} trade(s) - KEEPING {} transactions for history", token, trades,
                transactions);
    }
    const auto removed = run_for_mint(db_, "DELETE FROM tokens_metadata WHERE mint = ?", mint);
    if (!removed) {
      kLog.warn("[DB-CLEANUP-MINT] Failed to delete metadata for token {}: {}", token, removed.error());
    } else if (*removed > 0) {
      // Counts mints, not rows. A mint listed twice counts once, since its second deletion finds
      // nothing.
      ++deleted;
    } else {
      kLog.warn("[DB-CLEANUP-MINT] No metadata found for token {} (already deleted?)", token);
    }
  }

  auto after = count_token_metadata();
  if (!after) return runtime::make_error(after.error());
  const std::int64_t removed_rows = *before - *after;
  // Compares the change of the whole table with the length of the list, and only logs. With three
  // entries of which two are the same mint, at most two mints can go, so 2 against 3 gives the
  // warning.
  if (removed_rows != static_cast<std::int64_t>(mints.size())) {
    kLog.warn("[DB-CLEANUP-DISCREPANCY] Expected to delete {} but actually deleted {} tokens!", mints.size(),
              removed_rows);
    kLog.warn("[DB-CLEANUP-DISCREPANCY] This suggests some tokens were not found in the database");
  }
  return CleanupCounts{deleted, static_cast<std::uint64_t>(*after)};
}

}  // namespace quorvel::database
