#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/json/fwd.hpp"

namespace quorvel::upkeep {

enum class CleanupType { OnStartup, Periodic };

// The rules of one token cleanup pass.
struct CleanupRules {
  CleanupType cleanup_type = CleanupType::Periodic;
  double min_score_threshold = 5.0;
  double max_price_drop_percent = -50.0;  // a negative change in percent
  std::int64_t max_inactive_minutes = 1;
  std::int64_t min_age_before_cleanup_minutes = 2;
  std::int64_t app_startup_grace_period_minutes = 0;

  // The rules of a unified cleanup from its optional arguments: an absent
  // one keeps the default above.
  static CleanupRules for_unified_cleanup(std::optional<double> min_score, std::optional<double> max_price_drop,
                                          std::optional<std::int64_t> max_inactive_minutes,
                                          std::optional<std::int64_t> min_age_minutes);
  nlohmann::json to_value() const;
};

// What one unified cleanup pass did. The removed count is the number of
// reasons, so the two cannot disagree.
struct CleanupResult {
  std::uint64_t tokens_kept = 0;
  std::vector<std::pair<std::string, std::string>> removal_reasons;  // mint, reason; in examination order
  CleanupRules rules_used;
  std::uint64_t execution_time_ms = 0;

  std::uint64_t tokens_removed() const { return removal_reasons.size(); }
  nlohmann::json to_value() const;
};

// Rows removed by the old-data cleanup; negative when more arrived meanwhile.
struct OldDataCleanupResult {
  std::int64_t removed_tokens = 0;
  std::int64_t removed_transactions = 0;

  std::string to_json() const;
};

void write_json(utils::json::Writer& w, CleanupType type);
void write_json(utils::json::Writer& w, const CleanupRules& rules);
void write_json(utils::json::Writer& w, const CleanupResult& result);
void write_json(utils::json::Writer& w, const OldDataCleanupResult& result);

}  // namespace quorvel::upkeep
