#include "backtesting/replay_loader.hpp"

#include <gtest/gtest.h>

#include "database/pool/database_pool.hpp"
#include "pool_fixture.hpp"
#include "runtime/runtime.hpp"
#include "support/operation_channels.hpp"

namespace quorvel::backtesting {
namespace {

using ReplayLoaderTest = testing::PoolTest;

std::vector<ReplayTransaction> all_of(const ReplayHistory& history) {
  std::vector<ReplayTransaction> out;
  for (std::size_t i = 0; i < history.size(); ++i) out.push_back(history.transaction(i));
  return out;
}

TEST_F(ReplayLoaderTest, AnEmptyTableGivesAnEmptyHistory) {
  const runtime::Result<ReplayHistory> history = runtime::block_on(load_replay_transactions(*pool_));
  ASSERT_TRUE(history.ok()) << history.error();
  EXPECT_TRUE(history->empty());
}

// Time order, equal times kept in the database's order; NULL score and
// block give none; an integer price reads as a number.
TEST_F(ReplayLoaderTest, RowsInTimeOrderWithTheirFields) {
  add_row("late", "M2", "sell", 3, 2000, std::nullopt, std::nullopt);
  add_row("first", "M1", "buy", 0.5, 1000, 62.5, 123);
  add_row("same-time", "M1", "create", 0.25, 1000);
  const runtime::Result<ReplayHistory> history = runtime::block_on(load_replay_transactions(*pool_));
  ASSERT_TRUE(history.ok()) << history.error();
  const std::vector<ReplayTransaction> got = all_of(*history);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (ReplayTransaction{"first", "M1", "wallet", "buy", 1000, 0.5, 1e9, 30, 0.5, 31, "pump", 1000,
                                       62.5, 123}));
  EXPECT_EQ(got[1].signature, "same-time");
  EXPECT_EQ(got[1].tx_type, "create");
  EXPECT_EQ(history->kind(1), TxKind::Other);
  EXPECT_EQ(got[2], (ReplayTransaction{"late", "M2", "wallet", "sell", 1000, 0.5, 1e9, 30, 3.0, 31, "pump", 2000,
                                       std::nullopt, std::nullopt}));
}

// Values of another kind than the column's take the defaults; a fractional
// time is no time.
TEST_F(ReplayLoaderTest, MalformedValuesTakeTheirDefaults) {
  run_sql(
      "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, sol_amount, "
      "v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp, "
      "comprehensive_score, block) VALUES (x'01', x'02', 'w', 'buy', 'lots', 1, 2, 3, 'cheap', 4, x'03', 10.5, 'high', 2.5)");
  const runtime::Result<ReplayHistory> history = runtime::block_on(load_replay_transactions(*pool_));
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->transaction(0),
            (ReplayTransaction{"", "", "w", "buy", 0.0, 1.0, 2.0, 3.0, 0.0, 4.0, "", 0, std::nullopt, std::nullopt}));
}

// A pool whose read worker drops the load without answering.
TEST_F(ReplayLoaderTest, ADroppedReplyFailsTheLoad) {
  database::testing::HeldOperations reads;
  const database::DatabasePool dropping(pool_->write_tx(), reads.sender());
  auto loaded = runtime::spawn(load_replay_transactions(dropping));
  { const auto unanswered = reads.take(); }
  const runtime::Result<runtime::Result<ReplayHistory>> history = runtime::block_on(loaded.join());
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_FALSE(history->ok());
  EXPECT_EQ(history->error(), "Failed to load transactions: Database operation cancelled");
}

}  // namespace
}  // namespace quorvel::backtesting
