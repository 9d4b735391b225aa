/*
 * Checks that reads already show trades and row changes whose writes have not committed. The first
 * tests work on with_queued and QueuedTrades directly. The others go through the pool, where a
 * hold call makes a change visible and returns an owning handle, and the queue call takes that
 * handle by move and returns a task with the write's answer. A WorkerGate on the write worker
 * keeps commits back, so that pool reads can be compared with plain SQL. A hold ends with its
 * write or when its handle is dropped, whether or not the answer has been heard.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/pool/kept_reads.hpp"
#include "database/pool/queued_trades.hpp"
#include "database/pool/rows_in_memory.hpp"
#include "database/raw_trade_deletions.hpp"
#include "pool_fixture.hpp"

// Trades and metadata changes the stream holds while their writes wait in
// the write worker's queue: every read of them takes them in as committed.
namespace quorvel::database::testing {
namespace {

RawTransaction held_trade_at(const std::string& signature, std::int64_t timestamp, double price = 0.0001) {
  RawTransaction tx = stream_trade(signature, "HeldMint");
  tx.timestamp = timestamp;
  tx.price = price;
  return tx;
}

std::vector<std::string> held_signatures(const std::vector<RawTransaction>& trades) {
  std::vector<std::string> listed;
  for (const auto& t : trades) listed.push_back(t.signature);
  return listed;
}

struct HeldMergeCase {
  const char* name;
  std::vector<RawTransaction> stored;  // as the read answered them
  std::vector<RawTransaction> queued;  // in queue order
  std::uint64_t limit;
  bool oldest_first;
  std::vector<std::string> expected;
};

// Trades are ordered by time, and on equal times a queued trade counts as later than the stored
// ones, as its row will be inserted after them. Newest first, that puts Q1 at 20 before S2 at 20;
// oldest first, it puts Q1 after S2. Among queued trades the queue order breaks the tie in the
// same way.
TEST(HeldTradesMerge, ListsQueuedTradesWhereTheirRowsWillBe) {
  const std::vector<HeldMergeCase> cases = {
      {"newest first, a queued trade before the stored ones of its time",
       {held_trade_at("S2", 20), held_trade_at("S1", 10)},
       {held_trade_at("Q1", 20)},
       10,
       false,
       {"Q1", "S2", "S1"}},
      {"of queued trades of one time the later first",
       {held_trade_at("S1", 10)},
       {held_trade_at("Q1", 30), held_trade_at("Q2", 30), held_trade_at("Q3", 5)},
       10,
       false,
       {"Q2", "Q1", "S1", "Q3"}},
      {"oldest first, the stored ones of its time before it",
       {held_trade_at("S1", 10), held_trade_at("S2", 20)},
       {held_trade_at("Q1", 20), held_trade_at("Q2", 15)},
       10,
       true,
       {"S1", "Q2", "S2", "Q1"}},
      {"the limit keeps the newest",
       {held_trade_at("S3", 30), held_trade_at("S2", 20), held_trade_at("S1", 10)},
       {held_trade_at("Q1", 25)},
       3,
       false,
       {"S3", "Q1", "S2"}},
      {"a queued trade replaces the stored row of its signature",
       {held_trade_at("S2", 20), held_trade_at("S1", 10)},
       {held_trade_at("S1", 40, 0.5)},
       10,
       false,
       {"S1", "S2"}},
      {"of one signature queued twice the last stays",
       {},
       {held_trade_at("Q1", 10), held_trade_at("Q1", 50)},
       10,
       false,
       {"Q1"}},
      {"nothing queued leaves the read",
       {held_trade_at("S2", 20), held_trade_at("S1", 10)},
       {},
       1,
       false,
       {"S2", "S1"}},
  };
  for (const HeldMergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit cuts after merging: stored 30, 20, 10 and queued 25 with limit 3 give 30, 25, 20.
    // With nothing queued it is not applied: limit 1 still returns both stored trades, as the read
    // answered them.
    const auto merged = with_queued(c.stored, c.queued, c.limit, c.oldest_first);
    EXPECT_EQ(held_signatures(merged), c.expected);
  }
}

TEST(HeldTradesMerge, TheLastQueuedFormOfASignatureIsListed) {
  // The stored form has time 10 and the default price, so 40 and 0.5 can come only from the queued
  // form. The table above compares signatures and would not notice a mixed row.
  const auto merged = with_queued({held_trade_at("S1", 10)}, {held_trade_at("S1", 40, 0.5)}, 10);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged.front().timestamp, 40);
  EXPECT_EQ(merged.front().price, 0.5);
}

// A signature the stream sees twice is held twice; each hold changes alone.
TEST(QueuedTradesHolds, EachHoldIsUpdatedAndTakenOutByItself) {
  QueuedTrades queued;
  // add returns an id for the hold, and update and remove go by that id, because the signature
  // alone cannot tell the two holds apart.
  const std::uint64_t first = queued.add(held_trade_at("Twice", 1000));
  const std::uint64_t second = queued.add(held_trade_at("Twice", 1000));
  RawTransaction scored = held_trade_at("Twice", 1000);
  scored.comprehensive_score = 42.5;
  queued.update(second, scored);
  queued.remove(first);
  const auto held = queued.of("HeldMint");
  // The score was set on the second hold, so finding it here shows that removing the first took
  // out the right one.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.front().comprehensive_score, 42.5);
  // Removing an id a second time does nothing; it must not take out the other hold of that
  // signature.
  queued.remove(first);
  EXPECT_EQ(queued.of("HeldMint").size(), 1u);
  queued.remove(second);
  EXPECT_FALSE(queued.any_of("HeldMint"));
}

class HeldTradesTest : public PoolTest {
 protected:
  std::vector<std::string> listed_by_mint() {
    auto listed = run(pool_->get_transactions_by_mint("HeldMint"));
    EXPECT_TRUE(listed.ok()) << listed.error();
    return listed.ok() ? held_signatures(listed.value()) : std::vector<std::string>{};
  }
};

// The writer is held inside a job, so nothing queued behind it commits.
TEST_F(HeldTradesTest, ReadsListAHeldTradeBeforeItsWriteCommits) {
  // Has to commit before the gate closes, since a write queued afterwards would wait behind it.
  ASSERT_TRUE(run(pool_->insert_raw_transaction(held_trade_at("Stored", 1000))).ok());
  WorkerGate writes;
  writes.hold(pool_->write_tx());
  auto held = pool_->hold_raw_transaction(held_trade_at("Held", 2000));
  ASSERT_TRUE(held.has_value());
  RawTransaction scored = held_trade_at("Held", 2000);
  scored.comprehensive_score = 42.5;
  // The scored copy replaces the form given to the hold, in the reads below and in the row that is
  // written.
  runtime::Task<runtime::Status> answer = pool_->queue_held_transaction(std::move(*held), scored);

  EXPECT_EQ(listed_by_mint(), (std::vector<std::string>{"Held", "Stored"}));
  const auto oldest_first = run(pool_->get_recent_transactions_by_mint("HeldMint", 10, false));
  ASSERT_TRUE(oldest_first.ok()) << oldest_first.error();
  EXPECT_EQ(held_signatures(oldest_first.value()), (std::vector<std::string>{"Stored", "Held"}));
  EXPECT_EQ(oldest_first->back().comprehensive_score, 42.5);
  EXPECT_EQ(oldest_first->back().price_formatted, "0.000100000 SOL");
  const auto with_trades = run(read_mints_with_stored_trades(*pool_, {"OtherMint", "HeldMint"}));
  EXPECT_EQ(with_trades.value_or(std::vector<std::string>{}), std::vector<std::string>{"HeldMint"});
  // The answer above names the mint, but mints_with_trades does not take it in while a trade is
  // held, as a held trade can still end up unstored.
  EXPECT_FALSE(pool_->kept_in_memory()->mints_with_trades.contains("HeldMint"));
  // The stored trade is days old: only the held one makes the mint a traded one.
  const auto traded = run(pool_->get_traded_mints_among({"OtherMint", "HeldMint"}));
  EXPECT_EQ(traded.value_or(std::vector<std::string>{}), std::vector<std::string>{"HeldMint"});
  EXPECT_EQ(value("SELECT COUNT(*) FROM raw_transactions WHERE signature = 'Held'"), "0");

  writes.release();
  // Runs after the release, since the answer would otherwise wait for a write the gate keeps back.
  ASSERT_TRUE(run(std::move(answer)).ok());
  // One write: the score is in the row from its insert on.
  EXPECT_EQ(value("SELECT comprehensive_score FROM raw_transactions WHERE signature = 'Held'"), "42.5");
  EXPECT_EQ(listed_by_mint(), (std::vector<std::string>{"Held", "Stored"}));
  EXPECT_FALSE(pool_->kept_in_memory()->queued_trades.any_of("HeldMint"));
}

// Reads take the stored row from the commit on, not from when the answer is
// heard: a deletion queued behind the write deletes what reads list.
TEST_F(HeldTradesTest, AHeldTradeIsLetGoWhenItsWriteCommits) {
  auto held = pool_->hold_raw_transaction(held_trade_at("Held", 2000));
  ASSERT_TRUE(held.has_value());
  runtime::Task<runtime::Status> answer = pool_->queue_held_transaction(std::move(*held), held_trade_at("Held", 2000));
  ASSERT_TRUE(run(pool_->wait_for_queued_writes()).ok());
  EXPECT_FALSE(pool_->kept_in_memory()->queued_trades.any_of("HeldMint"));
  EXPECT_EQ(listed_by_mint(), std::vector<std::string>{"Held"});
  // Had the hold lasted until the answer was run, the deleted trade would still be listed from
  // memory.
  ASSERT_TRUE(run(pool_->delete_token_completely("HeldMint")).ok());
  EXPECT_EQ(listed_by_mint(), std::vector<std::string>{});
  EXPECT_TRUE(run(std::move(answer)).ok());
  EXPECT_EQ(listed_by_mint(), std::vector<std::string>{});
}

TEST_F(HeldTradesTest, QueuedWritesCommitInTheOrderTheyWereQueued) {
  WorkerGate writes;
  writes.hold(pool_->write_tx());
  std::vector<runtime::Task<runtime::Status>> answers;
  for (const char* signature : {"First", "Second", "Third"}) {
    auto held = pool_->hold_raw_transaction(held_trade_at(signature, 1000));
    ASSERT_TRUE(held.has_value());
    // Calling this puts the write on the queue; the task is for the answer and is run after the
    // release.
    answers.push_back(pool_->queue_held_transaction(std::move(*held), held_trade_at(signature, 1000)));
  }
  // All three share the time 1000, so queue order alone decides. The same list is expected after
  // the commit: a reader sees no reordering when rows take over from holds.
  EXPECT_EQ(listed_by_mint(), (std::vector<std::string>{"Third", "Second", "First"}));
  writes.release();
  for (auto& answer : answers) EXPECT_TRUE(run(std::move(answer)).ok());
  EXPECT_EQ(value("SELECT group_concat(signature, ',') FROM (SELECT signature FROM raw_transactions ORDER BY rowid)"),
            "'First,Second,Third'");
  EXPECT_EQ(listed_by_mint(), (std::vector<std::string>{"Third", "Second", "First"}));
}

// A trade read as stored that ends up not stored counts as a deleted one, so
// whatever kept it from a read reads the stored trades again.
TEST_F(HeldTradesTest, AHeldTradeLeftUnstoredGoesAsADeletedOne) {
  // RAISE(ABORT) undoes the one insert and passes 'refused' on as the error text, which the answer
  // below must carry.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON raw_transactions WHEN NEW.signature = 'Refused' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  struct Case {
    const char* name;
    bool queued;
  };
  for (const Case c : {Case{"its write failed", true}, Case{"dropped before it was queued", false}}) {
    SCOPED_TRACE(c.name);
    const std::optional<std::uint64_t> before = raw_trade_deletions();
    ASSERT_TRUE(before.has_value());
    {
      // The handle lives in this inner scope. In the unqueued case it is destroyed at the closing
      // brace, and that is the drop being tested.
      auto held = pool_->hold_raw_transaction(held_trade_at("Refused", 1000));
      ASSERT_TRUE(held.has_value());
      EXPECT_EQ(listed_by_mint(), std::vector<std::string>{"Refused"});
      if (c.queued) {
        const runtime::Status answer = run(pool_->queue_held_transaction(std::move(*held), held_trade_at("Refused", 1000)));
        ASSERT_FALSE(answer.ok());
        EXPECT_NE(answer.error().find("refused"), std::string::npos) << answer.error();
      }
    }
    EXPECT_EQ(listed_by_mint(), std::vector<std::string>{});
    // A missing count becomes 0 here, which cannot be greater than the unsigned count before, so
    // it fails the check.
    EXPECT_GT(raw_trade_deletions().value_or(0), *before);
  }
}

class HeldRowChangesTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    sql("INSERT INTO tokens_metadata (mint, uri, fetched_at, dev_initial_buy) VALUES ('RowMint', 'u', 1, 100)");
  }
  std::optional<RecordMetadata> row(const std::string& mint = "RowMint") {
    auto read = run(read_record_metadata(*pool_, mint));
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? read.value() : std::nullopt;
  }
};

TEST_F(HeldRowChangesTest, TheRowReadsWithChangesWhoseWritesWaitInTheQueue) {
  ASSERT_TRUE(row().has_value());  // kept in memory from here on
  WorkerGate writes;
  writes.hold(pool_->write_tx());
  auto holding = pool_->hold_dev_initial_buy("RowMint", 250);
  ASSERT_TRUE(holding.has_value());
  EXPECT_EQ(row()->dev_initial_buy, 250);
  runtime::Task<runtime::Status> holding_written = pool_->queue_held_dev_initial_buy(std::move(*holding), "RowMint", 250);
  runtime::Task<runtime::Status> first_block = pool_->queue_creation_block("RowMint", 7);
  // The first block to be set stays: 7, then 9, reads as 7 while queued and is stored as 7, so the
  // reading from memory follows the same rule as the write.
  runtime::Task<runtime::Status> later_block = pool_->queue_creation_block("RowMint", 9);
  // A change queued for a mint without a row does not make one appear, and its write still answers
  // ok.
  runtime::Task<runtime::Status> no_row = pool_->queue_creation_block("NoRowMint", 7);
  EXPECT_EQ(row()->creation_block, 7);
  EXPECT_FALSE(row("NoRowMint").has_value());
  EXPECT_EQ(value("SELECT dev_initial_buy FROM tokens_metadata WHERE mint = 'RowMint'"), "100.0");

  writes.release();
  for (auto* answer : {&holding_written, &first_block, &later_block, &no_row}) EXPECT_TRUE(run(std::move(*answer)).ok());
  EXPECT_EQ(value("SELECT dev_initial_buy || '/' || creation_block FROM tokens_metadata WHERE mint = 'RowMint'"),
            "'250.0/7'");
  EXPECT_EQ(row()->dev_initial_buy, 250);
  EXPECT_EQ(row()->creation_block, 7);
}

// A holding written straight after a held one commits reads back as
// written, though the held one's answer is not heard yet.
TEST_F(HeldRowChangesTest, AChangeIsLetGoWhenItsWriteCommits) {
  ASSERT_TRUE(row().has_value());
  auto holding = pool_->hold_dev_initial_buy("RowMint", 250);
  ASSERT_TRUE(holding.has_value());
  runtime::Task<runtime::Status> held_written = pool_->queue_held_dev_initial_buy(std::move(*holding), "RowMint", 250);
  runtime::Task<runtime::Status> block_written = pool_->queue_creation_block("RowMint", 7);
  ASSERT_TRUE(run(pool_->wait_for_queued_writes()).ok());
  EXPECT_FALSE(pool_->kept_in_memory()->queued_row_changes.of("RowMint").has_value());
  // This write goes through the pool without a hold. A held 250 still in place would cover its
  // 300.
  ASSERT_TRUE(run(pool_->write<op::UpdateDevInitialBuy>(std::string("RowMint"), 300.0)).ok());
  EXPECT_EQ(row()->dev_initial_buy, 300);
  EXPECT_EQ(row()->creation_block, 7);
  EXPECT_TRUE(run(std::move(held_written)).ok());
  EXPECT_TRUE(run(std::move(block_written)).ok());
  // Running the old answers must not put 250 back over the later write.
  EXPECT_EQ(row()->dev_initial_buy, 300);
}

TEST_F(HeldRowChangesTest, AHoldingDroppedUnqueuedLeavesTheRowAsCommitted) {
  {
    auto holding = pool_->hold_dev_initial_buy("RowMint", 250);
    ASSERT_TRUE(holding.has_value());
    // Visible while the handle lives; the closing brace destroys it unqueued, and the read falls
    // back to the committed 100.
    EXPECT_EQ(row()->dev_initial_buy, 250);
  }
  EXPECT_EQ(row()->dev_initial_buy, 100);
}

}  // namespace
}  // namespace quorvel::database::testing
