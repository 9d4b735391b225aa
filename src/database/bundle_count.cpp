/*
 * Measures how many buys landed in the block a token was created in, stores that figure with the
 * token, and grades it for the log. The calculation reads the creation block, counts the buys in
 * it and writes the count back, in that order, since each step needs the one before. Grading is a
 * separate call that works only on the figures passed to it.
 */
#include "database/bundle_count.hpp"

#include <string_view>

#include "database/database.hpp"
#include "database/mint_text.hpp"
#include "database/sql.hpp"
#include "log/log.hpp"

namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

}  // namespace

void log_bundle_grade(const std::string& mint, const BundleBuys& buys) {
  const std::string_view token = short_mint(mint);
  const std::int64_t count = buys.count;
  const std::int64_t block = buys.block;
  // Tested from the highest limit down, so the first match is the right grade: 50 is high, 49
  // moderate, and 9 logs nothing.
  if (count >= 100) {
    kLog.warn("🚨 EXTREME bundle count detected for token {}: {} BUY transactions in block {} (MASSIVE SNIPER/RUG ATTACK)",
              token, count, block);
  } else if (count >= 50) {
    kLog.warn("⚠️ HIGH bundle count for token {}: {} BUY transactions in block {} (likely coordinated attack)", token,
              count, block);
  } else if (count >= 20) {
    kLog.info("📊 Moderate bundle count for token {}: {} BUY transactions in block {} (suspicious)", token, count,
              block);
  } else if (count >= 10) {
    kLog.info("ℹ️ Low bundle count for token {}: {} BUY transactions in block {}", token, count, block);
  }
}

runtime::Result<std::optional<BundleBuys>> Database::calculate_bundle_count(const std::string& mint) {
  auto block = sql::guard([&]() -> std::optional<std::int64_t> {
    auto query = statements_.prepare(db_, "SELECT creation_block FROM tokens_metadata WHERE mint = ?1");
    query->bind(1, mint);
    if (!query->executeStep()) return std::nullopt;
    auto value = sql::integer_column(*query, 0);
    if (!value) return std::nullopt;
    return *value;
  });
  // A missing token, an empty creation block and a failed lookup all give the same empty result,
  // and the stored count stays as it was.
  if (!block || !*block) return std::optional<BundleBuys>{};

  // UPPER accepts the type in whatever letter case it was stored. COUNT yields a row even when
  // nothing matches, so the step's result needs no check.
  auto counted = sql::guard([&] {
    auto query = statements_.prepare(db_,
                                     "SELECT COUNT(*) FROM raw_transactions WHERE mint = ?1 AND block = ?2 AND "
                                     "UPPER(tx_type) = 'BUY'");
    query->bind(1, mint);
    query->bind(2, **block);
    query->executeStep();
    return query->getColumn(0).getInt64();
  });
  // A failed count is taken as 0, and that 0 is stored below.
  const BundleBuys buys{counted.value_or(0), **block};

  runtime::Status stored = sql::guard([&] {
    auto update = statements_.prepare(db_, "UPDATE tokens_metadata SET bundle_count = ?2 WHERE mint = ?1");
    update->bind(1, mint);
    update->bind(2, buys.count);
    update->exec();
  });
  // Only a failed store reaches the caller as an error.
  if (!stored) return runtime::Error{stored.error()};
  return std::optional<BundleBuys>(buys);
}

}  // namespace quorvel::database
