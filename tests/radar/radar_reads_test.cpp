/*
 * Calls the radar's read commands by name with JSON arguments and checks the answer, which holds
 * either "ok" with the data or "err" with a message. The tests separate the sources an answer can
 * come from: the list of the 500 best rows, the whole cache, a reload of an empty cache, or a
 * calculation for one mint. They remove tables, the pool or the cache's reads step by step to see
 * which error comes through.
 */
#include "radar/radar_reads.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cache/pool_token_store.hpp"
#include "database/pool/global_pool.hpp"
#include "support/log_capture.hpp"
#include "support/token_panel_fixture.hpp"

namespace quorvel::radar {
namespace {

using nlohmann::json;
using RadarReads = testing::TokenPanelTest;
using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// Keeps the order of the rows, so that it can be compared as well. A row without a mint makes at()
// throw.
std::vector<std::string> mints_in(const json& rows) {
  std::vector<std::string> mints;
  for (const auto& row : rows) mints.push_back(row.at("mint"));
  return mints;
}

TEST_F(RadarReads, OnlyTheBest500RowsAreSearchedWhileTheRecordIsAnsweredFromTheWholeCache) {
  store_tokens(501, 60'000);
  // Mint0 gets the score 1.0 and Mint500 gets 501.0. With 501 tokens, one more than the limit,
  // exactly Mint0 drops out, so the rows run from Mint500 down to Mint1.
  for (int i = 0; i <= 500; ++i) cache_token("Mint" + std::to_string(i), 1.0 + i);

  const json rows = call("get_radar_data");
  ASSERT_TRUE(rows.contains("ok")) << rows;
  ASSERT_EQ(rows["ok"].size(), 500u);
  EXPECT_EQ(rows["ok"].front()["mint"], "Mint500");
  EXPECT_EQ(rows["ok"].back()["mint"], "Mint1");

  EXPECT_EQ(call("get_single_token_snapshot", {{"mint", "Mint0"}}), ok(nullptr)) << "outside the 500 best";
  EXPECT_EQ(call("get_single_token_snapshot", {{"mint", "Mint7"}})["ok"]["mint"], "Mint7");
  EXPECT_EQ(call("get_token_data_by_mint", {{"mint", "Mint0"}})["ok"]["comprehensive_score"], 1.0);
  EXPECT_EQ(call("get_single_token_snapshot", {{"mint", "mint7"}}), ok(nullptr)) << "compared exactly";
  EXPECT_EQ(call("get_token_data_by_mint", {{"mint", "MINT7"}}), ok(nullptr));
}

TEST_F(RadarReads, AnUncachedMintIsNullWithoutACalculation) {
  store_tokens(2, 60'000, true);
  // One entry keeps the cache from being empty. An empty cache would be rebuilt from the database,
  // and Mint1 could then be found that way.
  cache_token("Mint0", 40.0);
  // Mint1 has metadata and a trade, so a calculation would find it.
  EXPECT_EQ(call("get_token_data_by_mint", {{"mint", "Mint1"}}), ok(nullptr));
  EXPECT_FALSE(is_cached("Mint1"));
}

TEST_F(RadarReads, AFailedListIsFollowedByACalculationOfTheMint) {
  // Without the trade table the live token list fails, so the empty cache
  // cannot be rebuilt; the mint's own calculation then finds no metadata.
  sql("DROP TABLE raw_transactions");
  // The error is that of the mint's calculation, not of the failed list. The command below has no
  // single mint to fall back on and reports the list's error.
  EXPECT_EQ(call("get_token_data_by_mint", {{"mint", "NoSuchMint"}}),
            err("Failed to get token data: Token metadata not found"));
  EXPECT_EQ(call("get_radar_tokens_v2")["err"].get<std::string>().rfind("Failed to get radar tokens V2: Database error: ", 0),
            0u);
}

TEST_F(RadarReads, FullRecordsComeBestScoreFirstUncut) {
  store_tokens(3, 60'000);
  cache_token("Mint0", 5.0);
  cache_token("Mint1", 0.0);
  cache_token("Mint2", 9.0);
  for (const char* command : {"get_live_tokens_data", "get_radar_tokens_v2"}) {
    const json answer = call(command);
    ASSERT_TRUE(answer.contains("ok")) << command << answer;
    // A score of 0.0 does not exclude a token; it only puts Mint1 last.
    EXPECT_EQ(mints_in(answer["ok"]), (std::vector<std::string>{"Mint2", "Mint0", "Mint1"})) << command;
    EXPECT_EQ(answer["ok"][0].size(), 70u) << command;
  }
}

TEST_F(RadarReads, LiveTokensReloadAnEmptyCacheOrSayWhyTheyCannot) {
  // With nothing stored the reload succeeds, so the answer is an empty list and not an error.
  EXPECT_EQ(call("get_live_tokens_data"), ok(json::array())) << "empty cache, empty database";

  // The list needs the process's pool; the reload only the cache's reads.
  database::clear_database_pool();
  // The cache's reads still work here, so the reload passes and only the list fails. Once they are
  // gone too, the reload fails first and the message names both failures.
  EXPECT_EQ(call("get_live_tokens_data"), err("Cache initialization failed: Database pool not available"));

  cache::set_pool_token_store_reads(nullptr);
  ::quorvel::testing::LogCapture logs;
  EXPECT_EQ(call("get_live_tokens_data"), err("Cache init failed AND fallback failed: Database pool not available"));
  EXPECT_TRUE(logs.contains("Failed to initialize cache: Database pool not available"));
}

TEST_F(RadarReads, AMintThatIsNotTextIsRefused) {
  // The number 7 is not turned into text; the command refuses it before looking for a token.
  const json answer = call("get_token_data_by_mint", {{"mint", 7}});
  ASSERT_TRUE(answer.contains("err"));
  EXPECT_EQ(answer["err"].get<std::string>().rfind("invalid args `mint` for command `get_token_data_by_mint`", 0), 0u);
}

}  // namespace
}  // namespace quorvel::radar
