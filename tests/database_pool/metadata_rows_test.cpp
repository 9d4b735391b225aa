/*
 * Checks when a metadata row that was read once may be answered from memory again. A reader takes
 * a ticket, reads the row and hands both to keep; writes are bracketed by write_begins and
 * write_ends, and the ticket tells keep whether a write came in between. The later tests go
 * through PoolStreamStore and a real pool and edit the table with plain SQL: an answer that misses
 * the edit came from memory, one that shows it came from the database.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/pool/metadata_rows_in_memory.hpp"
#include "database/pool/pool_stream_store.hpp"
#include "pool_fixture.hpp"

namespace quorvel::database::testing {
namespace {

MetadataRowsInMemory::Row row_named(const std::string& name) {
  MetadataRowsInMemory::Row row;
  row.name = name;
  return row;
}

std::string name_in(const MetadataRowsInMemory& rows, const std::string& mint) {
  const auto row = rows.find(mint);
  return row ? row->name.value_or("") : "(none)";
}

// A row read while a write that may change it was open, or before such a
// write, may be older than what that write committed: it is not kept.
TEST(MetadataRowsInMemoryTest, ARowReadAcrossAChangingWriteIsNotKept) {
  const std::string mint = "Mint";
  struct Case {
    const char* what;
    std::function<void(MetadataRowsInMemory&)> between_ticket_and_keep;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"nothing written", [](MetadataRowsInMemory&) {}, true},
      {"a write of this mint began", [&](MetadataRowsInMemory& r) { r.write_begins(&mint); }, false},
      {"a write of this mint ran",
       [&](MetadataRowsInMemory& r) {
         r.write_begins(&mint);
         r.write_ends(&mint);
       },
       false},
      {"a write of every row ran",
       [](MetadataRowsInMemory& r) {
         r.write_begins(nullptr);
         r.write_ends(nullptr);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MetadataRowsInMemory rows;
    // The ticket is taken before the callback, as a reader takes it before its query, so the
    // callback stands for what happens during the read.
    const auto ticket = rows.ticket();
    c.between_ticket_and_keep(rows);
    rows.keep(mint, row_named("Read"), ticket);
    EXPECT_EQ(rows.find(mint).has_value(), c.kept);
  }

  MetadataRowsInMemory rows;
  rows.write_begins(&mint);
  // A ticket taken while the write is open is refused too, however new it is; the one taken after
  // write_ends is good.
  rows.keep(mint, row_named("Read during the write"), rows.ticket());
  EXPECT_EQ(name_in(rows, mint), "(none)");
  rows.write_ends(&mint);
  rows.keep(mint, row_named("Read after the commit"), rows.ticket());
  EXPECT_EQ(name_in(rows, mint), "Read after the commit");
}

TEST(MetadataRowsInMemoryTest, AWriteTakesOutOnlyTheRowsItMayChangeAndTheOldestKeptGoFirst) {
  // Room for two rows, so keeping A, B and C pushes out A.
  MetadataRowsInMemory rows(2);
  for (const std::string mint : {"A", "B", "C"}) rows.keep(mint, row_named(mint), rows.ticket());
  EXPECT_EQ(rows.size(), 2U);
  EXPECT_EQ(name_in(rows, "A"), "(none)");

  const std::string b = "B";
  rows.write_begins(&b);
  rows.write_ends(&b);
  EXPECT_EQ(name_in(rows, "B"), "(none)");
  EXPECT_EQ(name_in(rows, "C"), "C");
  // C alone is left at this point, so A fills the second place and D pushes out C, now the oldest.
  // A's earlier removal does not count against it.
  rows.keep("A", row_named("A"), rows.ticket());
  rows.keep("D", row_named("D"), rows.ticket());
  EXPECT_EQ(name_in(rows, "C"), "(none)");
  EXPECT_EQ(name_in(rows, "A"), "A");

  // A null mint stands for a write that may change every row, so nothing stays.
  rows.write_begins(nullptr);
  rows.write_ends(nullptr);
  EXPECT_EQ(rows.size(), 0U);
}

// Through a real pool: once read, the row is served from memory (an edit
// behind the pool's back stays unseen), and every write through the pool
// that may change it brings the committed row back.
class StreamMetadataRows : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    store_.emplace(*pool_);
  }

  // The mint's row, read once through the store and then edited behind it.
  void keep_row(const std::string& mint) {
    sql("INSERT INTO tokens_metadata (mint, uri, fetched_at, name, symbol, dev_address, total_supply, dev_initial_buy) "
        "VALUES ('" + mint + "', 'u', 1, 'Stream', 'STR', 'Dev', 1000000000, 5)");
    ASSERT_EQ(shown(mint), "Stream/5");
    sql("UPDATE tokens_metadata SET name = 'Edited' WHERE mint = '" + mint + "'");
    ASSERT_EQ(shown(mint), "Stream/5");
  }

  // Shows name and holding as one string, such as "Stream/5". The holding is cut to a whole number
  // and is -1 when unset, and a failed read shows as text instead of passing for a missing row.
  std::string shown(const std::string& mint) {
    const auto row = run(store_->get_token_metadata(mint));
    if (!row.ok()) return "error: " + row.error();
    if (!row->has_value()) return "(none)";
    return (*row)->name.value_or("") + "/" + std::to_string(static_cast<int>((*row)->dev_initial_buy.value_or(-1)));
  }

  // Puts one write on the queue without waiting for it.
  template <class Op, class... Fields>
  runtime::OneShot<Status>::Receiver send(Fields... fields) {
    auto [tx, rx] = runtime::OneShot<Status>::make();
    EXPECT_TRUE(DatabasePool::send_operation(pool_->write_tx(), Op{std::move(fields)..., Reply<void>(std::move(tx))}).ok());
    return std::move(rx);
  }

  std::optional<PoolStreamStore> store_;
};

TEST_F(StreamMetadataRows, WritesThatMayChangeTheRowBringBackTheCommittedOne) {
  struct Case {
    const char* mint;
    std::function<bool(PoolStreamStore&, const DatabasePool&, const std::string&)> write;
    std::string shown_after;
  };
  // Read shown_after by its name part. "Stream" means the write left the kept row in use; "Edited"
  // means the row was read again, so DeveloperSold gives "Edited/2", with both the edit and the
  // new holding. After a replacement or a deletion the old row must not be answered from memory at
  // all.
  const std::vector<Case> cases = {
      {"TradeStored",
       [](auto& store, auto&, const auto& mint) {
         return runtime::block_on(store.insert_raw_transaction(stream_trade("S1", mint))).ok();
       },
       "Stream/5"},
      {"CreationBlockAndBundles",
       [](auto& store, auto&, const auto& mint) {
         return runtime::block_on(store.set_creation_block(mint, 7)).ok() &&
                runtime::block_on(store.calculate_bundle_count(mint)).ok();
       },
       "Stream/5"},
      {"Migrated",
       [](auto& store, auto&, const auto& mint) {
         return runtime::block_on(store.update_initial_bonding_curve_supply(mint, 3.0)).ok();
       },
       "Stream/5"},
      {"DeveloperSold",
       [](auto& store, auto&, const auto& mint) {
         return runtime::block_on(store.update_dev_initial_buy(mint, 2.0)).ok();
       },
       "Edited/2"},
      {"RowReplaced",
       [](auto&, auto& pool, const auto& mint) {
         TokenMetadata replaced;
         replaced.mint = mint;
         replaced.uri = "u2";
         replaced.fetched_at = 2;
         replaced.name = "Replaced";
         replaced.dev_initial_buy = 9;
         return runtime::block_on(pool.insert_token_metadata(replaced)).ok();
       },
       "Replaced/9"},
      {"CleanedUp",
       [](auto&, auto& pool, const auto& mint) { return runtime::block_on(pool.cleanup_by_mint_list({mint})).ok(); },
       "(none)"},
      {"AllCleared", [](auto&, auto& pool, const auto&) { return runtime::block_on(pool.clear_all_data()).ok(); },
       "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mint);
    keep_row(c.mint);
    ASSERT_TRUE(c.write(*store_, *pool_, c.mint));
    EXPECT_EQ(shown(c.mint), c.shown_after);
  }
}

// Writes queued behind a held worker commit as one group; one that ends the
// group makes every write of it run again alone. Either way the row comes
// back as committed, and rows are kept again afterwards.
TEST_F(StreamMetadataRows, AGroupThatChangesTheRowBringsBackTheCommittedOneAndRowsAreKeptAgain) {
  // RAISE(ROLLBACK) ends the whole transaction, not just the failing insert as ABORT would, so the
  // other writes of the group are undone with it.
  sql("CREATE TRIGGER end_all BEFORE INSERT ON raw_transactions WHEN NEW.signature LIKE '%fatal' "
      "BEGIN SELECT RAISE(ROLLBACK, 'gone'); END");
  for (const std::string mint : {"Grouped", "RolledBack"}) {
    SCOPED_TRACE(mint);
    keep_row(mint);
    WorkerGate gate;
    gate.hold(pool_->write_tx());
    std::vector<runtime::OneShot<Status>::Receiver> answers;
    answers.push_back(send<op::InsertRawTransaction>(stream_trade(mint + "-a", mint)));
    answers.push_back(send<op::UpdateDevInitialBuy>(mint, 3.0));
    // "RolledBack-fatal" matches the trigger's pattern and "Grouped-b" does not, so one loop
    // covers both ways.
    answers.push_back(send<op::InsertRawTransaction>(stream_trade(mint + (mint == "Grouped" ? "-b" : "-fatal"), mint)));
    gate.release();
    // The results are ignored, as the fatal insert is meant to fail; waiting is what matters, so
    // that the writes are done before the row is read.
    for (auto& answer : answers) (void)run(answer.recv());

    // The update's 3 is there in both cases: after a rollback it comes from the write run again
    // alone.
    EXPECT_EQ(shown(mint), "Edited/3");
    // A second edit behind the pool goes unseen, which shows that the reread row is kept in memory
    // again.
    sql("UPDATE tokens_metadata SET name = 'Again' WHERE mint = '" + mint + "'");
    EXPECT_EQ(shown(mint), "Edited/3");
  }
}

}  // namespace
}  // namespace quorvel::database::testing
