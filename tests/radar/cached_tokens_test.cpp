/*
 * Tests both ways the cached token list is answered: straight from a filled cache, or by a full
 * rebuild from the database when the cache is empty. A rebuild reads the live tokens, recalculates
 * each one, caches those that succeed and sorts the result by score. Failing recalculations, an
 * empty database, a broken table and an absent pool are each provoked, and the radar's log lines
 * are compared along with the results.
 */
#include "radar/cached_tokens.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cache/token_cache.hpp"
#include "database/pool/global_pool.hpp"
#include "support/log_capture.hpp"
#include "support/radar_pool_fixture.hpp"

namespace quorvel::radar {
namespace {

using testing::mints_of;
using CachedTokens = testing::RadarPoolTest;

// The closing bracket ends the log target, so lines from a module nested below this one would not
// match.
constexpr const char* kRadarTarget = "quorvel_v2_lib::commands::radar]";
// The radar's lines, without their time stamps.
std::vector<std::string> radar_lines(const ::quorvel::testing::LogCapture& logs) {
  std::vector<std::string> lines;
  for (const auto& line : logs.lines()) {
    // Cutting after the first space drops the time stamp, and what is left starts with the level,
    // as in "WARN  quorvel_v2_lib".
    if (line.find(kRadarTarget) != std::string::npos) lines.push_back(line.substr(line.find(' ') + 1));
  }
  return lines;
}

constexpr const char* kCacheEmpty = "⚠️ [GET-CACHED] Cache empty, forcing complete reload with recalculation";

TEST_F(CachedTokens, FilledCacheAnswersInItsOrderWithoutReadingTheDatabase) {
  for (const char* mint : {"MintLow1", "MintHigh", "MintMid1"}) add_trade(mint, 60'000);
  cache_token("MintLow1", 10.0);
  cache_token("MintHigh", 30.0);
  cache_token("MintMid1", 20.0);
  // The live token read would fail now, and a recalculation would find no metadata.
  sql("DROP TABLE tokens_metadata");
  ::quorvel::testing::LogCapture logs;
  const auto tokens = runtime::block_on(get_cached_tokens());
  ASSERT_TRUE(tokens.ok()) << tokens.error();
  EXPECT_EQ(mints_of(*tokens), (std::vector<std::string>{"MintHigh", "MintMid1", "MintLow1"}));
  EXPECT_EQ(tokens->front().comprehensive_score, 30.0) << "not recalculated";
  // The reload warning and the top token line belong to the rebuild, so a cache hit must log
  // neither.
  EXPECT_TRUE(radar_lines(logs).empty());
}

TEST_F(CachedTokens, EmptyCacheIsRebuiltFromTheLiveTokensBestFirst) {
  // The database lists the newest metadata first: Bad1, Calm, Bad2Long9, Busy.
  add_metadata("Busy1111", now_ - 5'000);
  add_metadata("Bad2Long9", now_ - 3'000, "BAD2");
  add_metadata("Calm1111", now_ - 2'000);
  // The third argument is the symbol. It is read back below to show that a failed token still
  // carries its metadata.
  add_metadata("Bad1", now_ - 1'000, "BAD1");
  add_metadata("Stale111", now_ - 4'000);
  // Twenty trades, aged from 60 down to 41 seconds, against a single one two minutes old for
  // Calm1111, put Busy1111 clearly ahead.
  for (int i = 0; i < 20; ++i) add_trade("Busy1111", 60'000 - i * 1'000, 3.0);
  add_trade("Calm1111", 120'000, 0.5);
  add_trade("Bad1", 30'000);
  add_trade("Bad2Long9", 30'000);
  // At 25 hours this trade is too old for the live list, so Stale111 must be neither returned nor
  // cached, although its metadata is recent.
  add_trade("Stale111", 25LL * 3'600'000);
  failing_mints_->insert("Bad1");
  failing_mints_->insert("Bad2Long9");

  ::quorvel::testing::LogCapture logs;
  const auto tokens = runtime::block_on(get_cached_tokens());
  ASSERT_TRUE(tokens.ok()) << tokens.error();
  // By score; the two failed tokens tie at 0 and keep the database's order.
  ASSERT_EQ(mints_of(*tokens), (std::vector<std::string>{"Busy1111", "Calm1111", "Bad1", "Bad2Long9"}));
  const auto& busy = (*tokens)[0];
  // Strictly falling scores above 0 prove that the order checked before came from sorting and not
  // from ties.
  ASSERT_GT(busy.comprehensive_score, (*tokens)[1].comprehensive_score);
  ASSERT_GT((*tokens)[1].comprehensive_score, 0.0);

  // A failed token comes back as read, metadata only, and is not cached.
  const auto& bad = (*tokens)[2];
  EXPECT_EQ(bad.symbol, "BAD1");
  EXPECT_EQ(bad.comprehensive_score, 0.0);
  EXPECT_EQ(bad.transaction_count, 0);
  EXPECT_FALSE(is_cached("Bad1"));
  EXPECT_FALSE(is_cached("Bad2Long9"));
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& token = (*tokens)[i];
    const auto cached = runtime::block_on(cache::get_cached_token(token.mint));
    ASSERT_TRUE(cached) << token.mint;
    // The whole record is compared, so the caller gets the very values that were stored in the
    // cache.
    EXPECT_EQ(*cached, token);
  }
  EXPECT_FALSE(is_cached("Stale111"));

  // The warning, each failed recalculation in the database's order, then the top token.
  const std::vector<std::string> expected = {
      std::string("WARN  ") + kRadarTarget + " " + kCacheEmpty,
      "WARN  quorvel_v2_lib::commands::radar] ❌ [RECALC] Failed to recalculate token Bad1: "
      "Failed to fetch transactions: database is locked",
      "WARN  quorvel_v2_lib::commands::radar] ❌ [RECALC] Failed to recalculate token Bad2Long: "
      "Failed to fetch transactions: database is locked",
      fmt::format("INFO  quorvel_v2_lib::commands::radar] 🏆 [GET-CACHED] Top token: Busy1111 (Score: {:.2f})",
                  busy.comprehensive_score)};
  // Comparing the full list fixes the order of the lines and rules out extra ones. Mints are cut
  // to eight characters, so Bad2Long9 is logged as Bad2Long while Bad1 stays whole.
  EXPECT_EQ(radar_lines(logs), expected);
}

TEST_F(CachedTokens, EmptyCacheOverAnEmptyDatabaseIsAnEmptySuccess) {
  ::quorvel::testing::LogCapture logs;
  const auto tokens = runtime::block_on(get_cached_tokens());
  ASSERT_TRUE(tokens.ok()) << tokens.error();
  EXPECT_TRUE(tokens->empty());
  EXPECT_TRUE(logs.contains(kCacheEmpty));
  // There is no first element to name when the list is empty.
  EXPECT_FALSE(logs.contains("Top token"));
}

TEST_F(CachedTokens, FailuresOfTheRebuild) {
  sql("DROP TABLE tokens_metadata");
  ::quorvel::testing::LogCapture logs;
  const auto broken = runtime::block_on(get_cached_tokens());
  ASSERT_FALSE(broken.ok());
  const std::string prefix = "Database error: ";
  // rfind with position 0 tests just the start of the text, so 0 means that the error begins with
  // the prefix.
  ASSERT_EQ(broken.error().rfind(prefix, 0), 0u) << broken.error();
  // The cause is cut out and looked for in the log below, so the test need not spell out SQLite's
  // full wording.
  const std::string cause = broken.error().substr(prefix.size());
  EXPECT_NE(cause.find("no such table"), std::string::npos) << cause;
  EXPECT_TRUE(logs.contains("ERROR quorvel_v2_lib::commands::radar] ❌ [GET-CACHED] Database error: " + cause));

  // The table is still gone, but the absent pool is noticed first, so this error lacks the
  // "Database error: " prefix.
  database::clear_database_pool();
  const auto without_pool = runtime::block_on(get_cached_tokens());
  ASSERT_FALSE(without_pool.ok());
  EXPECT_EQ(without_pool.error(), "Database pool not available");
}

}  // namespace
}  // namespace quorvel::radar
