/*
 * Pins the exact JSON text that cleanup rules, cleanup results and old-data results turn into. The
 * records are built in memory and their output is compared as a whole string, so a renamed key or
 * a changed default fails here. Keys stand in alphabetical order because nlohmann::json sorts
 * object keys by default.
 */
#include "upkeep/cleanup_records.hpp"

#include <gtest/gtest.h>

namespace quorvel::upkeep {
namespace {

TEST(CleanupRules, UnifiedCleanupDefaultsAndArguments) {
  // An absent argument falls back to its own default: score 5.0, price drop -50.0, 1 inactive
  // minute and 2 minutes of age.
  EXPECT_EQ(CleanupRules::for_unified_cleanup(std::nullopt, std::nullopt, std::nullopt, std::nullopt).to_value().dump(),
            R"({"app_startup_grace_period_minutes":0,"cleanup_type":"Periodic","max_inactive_minutes":1,)"
            R"("max_price_drop_percent":-50.0,"min_age_before_cleanup_minutes":2,"min_score_threshold":5.0})");
  // Four different values show which argument feeds which key: 12.5 is the score threshold, -80.0
  // the price drop, 30 the inactive minutes and 10 the minimum age.
  const CleanupRules given = CleanupRules::for_unified_cleanup(12.5, -80.0, 30, 10);
  EXPECT_EQ(given.to_value().dump(),
            R"({"app_startup_grace_period_minutes":0,"cleanup_type":"Periodic","max_inactive_minutes":30,)"
            R"("max_price_drop_percent":-80.0,"min_age_before_cleanup_minutes":10,"min_score_threshold":12.5})");
}

TEST(CleanupRules, StartupPassNamesItsType) {
  CleanupRules rules;
  rules.cleanup_type = CleanupType::OnStartup;
  EXPECT_EQ(rules.to_value()["cleanup_type"], "OnStartup");
}

TEST(CleanupResult, RemovedCountIsTheNumberOfReasons) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> reasons;
    const char* removal_reasons;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{{"MintA", "Inactive too long: 3m > 1m"}, {"MintB", "Price drop too severe: -62.5% < -50%"}},
       R"([["MintA","Inactive too long: 3m > 1m"],["MintB","Price drop too severe: -62.5% < -50%"]])"},
  };
  for (const auto& c : cases) {
    CleanupResult result;
    result.tokens_kept = 4;
    result.removal_reasons = c.reasons;
    result.execution_time_ms = 17;
    const nlohmann::json value = result.to_value();
    // The test sets no removed count, so the 0 and the 2 have to come from the length of the
    // reasons list.
    EXPECT_EQ(value["tokens_removed"], c.reasons.size());
    EXPECT_EQ(value["removal_reasons"].dump(), c.removal_reasons);
    EXPECT_EQ(value.dump(), std::string(R"({"execution_time_ms":17,"removal_reasons":)") + c.removal_reasons +
                                R"(,"rules_used":{"app_startup_grace_period_minutes":0,"cleanup_type":"Periodic",)"
                                R"("max_inactive_minutes":1,"max_price_drop_percent":-50.0,)"
                                R"("min_age_before_cleanup_minutes":2,"min_score_threshold":5.0},"tokens_kept":4,)"
                                R"("tokens_removed":)" +
                                std::to_string(c.reasons.size()) + "}");
  }
}

TEST(OldDataCleanupResult, TextFormKeepsNegativeCounts) {
  EXPECT_EQ((OldDataCleanupResult{120, 5400}).to_json(), R"({"removed_tokens":120,"removed_transactions":5400})");
  // A negative count is written as it stands, neither clamped to 0 nor rejected.
  EXPECT_EQ((OldDataCleanupResult{-2, -30}).to_json(), R"({"removed_tokens":-2,"removed_transactions":-30})");
}

}  // namespace
}  // namespace quorvel::upkeep
