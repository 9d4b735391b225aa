#include "cache/intelligent_cleanup.hpp"

#include <fmt/format.h>

#include "log/log.hpp"

namespace quorvel::cache {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::cache::intelligent_cleanup"};

}  // namespace

runtime::Result<nlohmann::json> run_intelligent_cleanup() {
  kLog.info("ℹ️ [INTELLIGENT-CLEANUP] DISABLED - Using simple 1-minute cleanup only");
  const std::uint64_t cache_removed = 0, db_tokens = 0, db_transactions = 0, db_metadata = 0;
  const bool performance_improved = false;
  kLog.info("Intelligent cleanup completed: {} cache removed, {} DB removed", cache_removed, db_tokens);
  return nlohmann::json{
      {"status", "success"},
      {"cache_tokens_removed", cache_removed},
      {"db_tokens_removed", db_tokens},
      {"db_transactions_removed", db_transactions},
      {"db_metadata_removed", db_metadata},
      {"performance_improved", performance_improved},
      {"database_size_reduced_mb", 0.0},
      {"cleanup_reasons", nlohmann::json::array()},
      {"message", fmt::format("Intelligent cleanup completed! Removed {} cache tokens, {} DB tokens, {} transactions, "
                              "{} metadata entries. Performance improved: {}",
                              cache_removed, db_tokens, db_transactions, db_metadata,
                              performance_improved ? "Yes" : "No")}};
}

}  // namespace quorvel::cache
