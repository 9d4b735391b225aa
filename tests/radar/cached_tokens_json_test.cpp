/*
 * Checks the list of token summaries built from the cache: its order, its cut to a limit, its
 * default cap and the errors it passes on. Scores are planted with cache_token, so the expected
 * order is known in advance, while an empty cache sends the call to the database instead. The
 * token subscriptions are tested here too, as they load the same list and hand on its error
 * unchanged.
 */
#include "commands/token_subscriptions_init.hpp"
#include "radar/cached_tokens_json.hpp"

#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "database/pool/global_pool.hpp"
#include "support/radar_pool_fixture.hpp"

namespace quorvel::radar {
namespace {

using quorvel::radar::RadarTokenSummary;
using CachedTokensJson = quorvel::radar::testing::RadarPoolTest;

std::vector<std::string> mints_of(const std::vector<RadarTokenSummary>& rows) {
  std::vector<std::string> mints;
  for (const auto& row : rows) mints.push_back(row.mint);
  return mints;
}

TEST_F(CachedTokensJson, BestFirstCutToTheLimit) {
  // Each mint gets a trade of its own, and the scores are cached out of order below, so the
  // expected order can't come from the order of insertion.
  for (const char* mint : {"Score10", "Score30", "Score20"}) add_trade(mint, 60'000);
  cache_token("Score10", 10.0);
  cache_token("Score30", 30.0);
  cache_token("Score20", 20.0);
  // No limit, a limit below the number of tokens, and zero, which gives an empty success and not
  // an error.
  const std::vector<std::pair<std::optional<std::size_t>, std::vector<std::string>>> cases = {
      {std::nullopt, {"Score30", "Score20", "Score10"}},
      {2, {"Score30", "Score20"}},
      {0, {}},
  };
  for (const auto& [limit, mints] : cases) {
    const auto rows = runtime::block_on(get_cached_tokens_json(limit));
    ASSERT_TRUE(rows.ok()) << rows.error();
    // The 500 just labels a failure of the case without a limit. It matches the default cap tested
    // below.
    EXPECT_EQ(mints_of(*rows), mints) << limit.value_or(500);
  }
  const auto rows = runtime::block_on(get_cached_tokens_json(1));
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->front().comprehensive_score, 30.0);
  EXPECT_EQ(rows->front().score_color, "#ef4444") << "converted into a summary";
}

TEST_F(CachedTokensJson, WithoutALimitTheLowestOf501IsDropped) {
  {
    // The inner block closes this second connection before the list is read through the pool.
    SQLite::Database db(path_, SQLite::OPEN_READWRITE);
    // One transaction spares a commit for each of the 501 rows.
    db.exec("BEGIN");
    // The recursion starts at 0 and adds a row while i is below 500, so it yields 0 to 500: Mint0
    // to Mint500 with one trade each. Their time stamp of 1 is far in the past, which does not
    // keep them off the list.
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
        "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, sol_amount, "
        "v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp) "
        "SELECT 'Sig' || i, 'Mint' || i, 'Trader', 'buy', 1, 1, 1, 1, 1, 1, 'pump', 1 FROM n");
    db.exec("COMMIT");
  }
  // Scores run from 1.0 for Mint0 to 501.0 for Mint500. The cap of 500 therefore drops Mint0, and
  // Mint1 with 2.0 comes last.
  for (int i = 0; i <= 500; ++i) cache_token("Mint" + std::to_string(i), 1.0 + i);
  const auto rows = runtime::block_on(get_cached_tokens_json(std::nullopt));
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 500u);
  EXPECT_EQ(rows->front().mint, "Mint500");
  EXPECT_EQ(rows->back().mint, "Mint1");
}

TEST_F(CachedTokensJson, EqualScoresKeepTheListsOrder) {
  // A rebuilt list holds the newest metadata first; both fail to
  // recalculate, so both score 0.
  add_metadata("Older", now_ - 2'000);
  add_metadata("Newer", now_ - 1'000);
  add_metadata("Scored", now_ - 3'000);
  for (const char* mint : {"Older", "Newer", "Scored"}) add_trade(mint, 60'000);
  failing_mints_->insert("Older");
  failing_mints_->insert("Newer");
  const auto rows = runtime::block_on(get_cached_tokens_json(std::nullopt));
  ASSERT_TRUE(rows.ok()) << rows.error();
  // Scored has the oldest metadata and still comes first, by its score. Newer before Older shows
  // that sorting leaves ties in place, which an unstable sort would not promise.
  EXPECT_EQ(mints_of(*rows), (std::vector<std::string>{"Scored", "Newer", "Older"}));
}

TEST_F(CachedTokensJson, EmptyAndFailedLists) {
  const auto empty = runtime::block_on(get_cached_tokens_json(std::nullopt));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());

  database::clear_database_pool();
  const auto failed = runtime::block_on(get_cached_tokens_json(std::nullopt));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to get cached tokens: Database pool not available");
}

TEST_F(CachedTokensJson, TokenSubscriptionsLoadTheListOrPassItsError) {
  // An empty cache is reloaded from the database, so without a pool the
  // load fails.
  database::clear_database_pool();
  const runtime::Status failed = runtime::block_on(commands::initialize_token_subscriptions());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to get cached tokens: Database pool not available");
  // With the pool back and a token cached, the same call succeeds, so the earlier failure leaves
  // nothing behind that blocks a retry.
  database::set_database_pool(*pool_);
  add_trade("Score10", 60'000);
  cache_token("Score10", 10.0);
  EXPECT_TRUE(runtime::block_on(commands::initialize_token_subscriptions()).ok());
}

}  // namespace
}  // namespace quorvel::radar
