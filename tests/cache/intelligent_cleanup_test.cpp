#include "cache/intelligent_cleanup.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace quorvel::cache {
namespace {

TEST(IntelligentCleanup, DisabledReportOfNothingRemoved) {
  quorvel::testing::LogCapture logs;
  const auto report = run_intelligent_cleanup();
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report.value().dump(),
            R"({"cache_tokens_removed":0,"cleanup_reasons":[],"database_size_reduced_mb":0.0,)"
            R"("db_metadata_removed":0,"db_tokens_removed":0,"db_transactions_removed":0,)"
            R"("message":"Intelligent cleanup completed! Removed 0 cache tokens, 0 DB tokens, 0 transactions, )"
            R"(0 metadata entries. Performance improved: No","performance_improved":false,"status":"success"})");
  EXPECT_TRUE(logs.contains("ℹ️ [INTELLIGENT-CLEANUP] DISABLED - Using simple 1-minute cleanup only"));
  EXPECT_TRUE(logs.contains("Intelligent cleanup completed: 0 cache removed, 0 DB removed"));
}

}  // namespace
}  // namespace quorvel::cache
