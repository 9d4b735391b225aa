#include <string_view>

#include "app/log.hpp"
#include "database/database.hpp"
#include "database/mint_text.hpp"
#include "database/sql.hpp"

namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

// Many buys in the creation block mark coordinated sniping.
void log_bundle_grade(const std::string& mint, std::int64_t count, std::int64_t block) {
  const std::string_view token = short_mint(mint);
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

}  // namespace

Status Database::calculate_bundle_count(const std::string& mint) {
  auto block = sql::guard([&]() -> std::optional<std::int64_t> {
    SQLite::Statement query(db_, "SELECT creation_block FROM tokens_metadata WHERE mint = ?1");
    query.bind(1, mint);
    if (!query.executeStep()) return std::nullopt;
    auto value = sql::integer_column(query, 0);
    if (!value) return std::nullopt;
    return *value;
  });
  if (!block || !*block) return {};

  auto counted = sql::guard([&] {
    SQLite::Statement query(db_,
                            "SELECT COUNT(*) FROM raw_transactions WHERE mint = ?1 AND block = ?2 AND "
                            "UPPER(tx_type) = 'BUY'");
    query.bind(1, mint);
    query.bind(2, **block);
    query.executeStep();
    return query.getColumn(0).getInt64();
  });
  const std::int64_t count = counted.value_or(0);

  Status stored = sql::guard([&] {
    SQLite::Statement update(db_, "UPDATE tokens_metadata SET bundle_count = ?2 WHERE mint = ?1");
    update.bind(1, mint);
    update.bind(2, count);
    update.exec();
  });
  if (!stored) return stored;
  log_bundle_grade(mint, count, **block);
  return {};
}

}  // namespace quorvel::database
