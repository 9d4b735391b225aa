/*
 * Checks the two in-memory mint sets, one for anti-spam and one for mints with metadata, and how
 * they are filled from the metadata table. Marking a mint adds it to both sets, while initialize
 * and sync replace their contents with the mints of the table. Initialize waits for the database
 * pool in steps of a manual clock; sync asks once. The fixture's provider decides how many calls
 * go by before the pool exists, and a failed refill must leave both sets as they were.
 */
#include "stream/metadata/mint_sets.hpp"

#include <atomic>

#include <gmock/gmock.h>

#include "fakes/fake_metadata_store.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/log_capture.hpp"

namespace quorvel::stream::metadata {
namespace {

using namespace std::chrono_literals;
using Mints = MintSet::Mints;

class MintSetsTest : public ::testing::Test {
 protected:
  MintSetsTest() {
    store_->put(TokenMetadata{.mint = "TableA"});
    store_->put(TokenMetadata{.mint = "TableB"});
  }

  // Null for the first `missing` calls, then the store.
  MetadataStoreProvider pool_after(int missing) {
    // fetch_add returns the count before the call, so pool_after(3) answers null to calls 0, 1 and
    // 2 and gives the store to the fourth. The counter belongs to the fixture, so a second
    // provider in the same test would go on counting where the first stopped.
    return [this, missing]() -> std::shared_ptr<MetadataStore> {
      return calls_.fetch_add(1) < missing ? nullptr : store_;
    };
  }
  void mark(std::initializer_list<std::string> mints) {
    for (const auto& m : mints) runtime::block_on(sets_.add_to_anti_spam_cache(m));
  }
  Mints anti_spam() { return runtime::block_on(sets_.anti_spam_cache.snapshot()); }
  Mints metadata_mints() { return runtime::block_on(sets_.metadata_mints.snapshot()); }

  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  quorvel::testing::LogCapture log_;
  std::shared_ptr<fakes::FakeMetadataStore> store_ = std::make_shared<fakes::FakeMetadataStore>();
  std::atomic<int> calls_{0};
  MintSets sets_;
};

TEST_F(MintSetsTest, AddingMarksBothSetsAndAgainChangesNothing) {
  mark({"MintA", "MintA"});
  EXPECT_EQ(anti_spam(), Mints{"MintA"});
  EXPECT_EQ(metadata_mints(), Mints{"MintA"});
}

// Three null answers cost three sleeps of 100 ms, and the fourth call finds the pool, hence "after
// 3 retries". "Stale" has no row in the table and is gone afterwards.
TEST_F(MintSetsTest, InitializeWaitsForThePool) {
  mark({"Stale"});
  auto handle = runtime::spawn(sets_.initialize_metadata_cache(pool_after(3)));
  for (int i = 0; i < 3; ++i) {
    // The clock may move only once the task is asleep; an earlier advance would pass before the
    // sleep began and leave the task waiting.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(100ms);
  }
  auto status = runtime::block_on(handle.join());
  // The outer status tells whether the spawned task was joined, the inner one is the result of the
  // refill itself.
  ASSERT_TRUE(status.ok());
  ASSERT_TRUE(status->ok()) << status->error();
  EXPECT_TRUE(log_.contains("✅ [ANTI-SPAM] Database pool available after 3 retries"));
  EXPECT_EQ(anti_spam(), (Mints{"TableA", "TableB"}));
  EXPECT_EQ(metadata_mints(), (Mints{"TableA", "TableB"}));
}

TEST_F(MintSetsTest, InitializeWithThePoolAtOnce) {
  ASSERT_TRUE(runtime::block_on(sets_.initialize_metadata_cache(pool_after(0))).ok());
  EXPECT_TRUE(log_.contains("✅ [ANTI-SPAM] Database pool available after 0 retries"));
}

// Fifty tries have 49 pauses between them, so the clock moves 4.9 s and the task must end without
// sleeping after the last try.
TEST_F(MintSetsTest, InitializeGivesUpAfterFiftyTries) {
  auto handle = runtime::spawn(sets_.initialize_metadata_cache(pool_after(1000)));
  for (int i = 0; i < 49; ++i) {
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(100ms);
  }
  auto status = runtime::block_on(handle.join());
  ASSERT_TRUE(status.ok());
  ASSERT_FALSE(status->ok());
  EXPECT_EQ(status->error(), "Database pool not available after 5 seconds - app initialization incomplete");
  EXPECT_EQ(calls_.load(), 50);
}

// "NoRow" is dropped, "TableA" stays and "TableB" is added, so a sync removes as well as adds.
TEST_F(MintSetsTest, SyncMakesBothSetsEqualToTheTable) {
  mark({"NoRow", "TableA"});
  ASSERT_TRUE(runtime::block_on(sets_.sync_metadata_cache(pool_after(0))).ok());
  EXPECT_EQ(anti_spam(), (Mints{"TableA", "TableB"}));
  EXPECT_EQ(metadata_mints(), (Mints{"TableA", "TableB"}));
}

struct RefillErrorCase {
  std::string name;
  bool initialize;
  int missing_pool;
  std::string error;
};

void PrintTo(const RefillErrorCase& c, std::ostream* os) { *os << c.name; }

class MintSetsErrorTest : public MintSetsTest, public ::testing::WithParamInterface<RefillErrorCase> {};

// Reads fail in every case, yet with no pool the error is about the pool, since the store is not
// reached. One null answer is enough to fail a sync, which does not retry.
TEST_P(MintSetsErrorTest, FailedRefillLeavesTheSetsAlone) {
  mark({"Kept"});
  store_->fail_reads("disk I/O error");
  auto refill = GetParam().initialize ? sets_.initialize_metadata_cache(pool_after(GetParam().missing_pool))
                                      : sets_.sync_metadata_cache(pool_after(GetParam().missing_pool));
  auto status = runtime::block_on(std::move(refill));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), GetParam().error);
  EXPECT_EQ(anti_spam(), Mints{"Kept"});
  EXPECT_EQ(metadata_mints(), Mints{"Kept"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MintSetsErrorTest,
    ::testing::Values(RefillErrorCase{"InitializeReadFails", true, 0, "Failed to load metadata cache: disk I/O error"},
                      RefillErrorCase{"SyncReadFails", false, 0, "Failed to sync cache: disk I/O error"},
                      RefillErrorCase{"SyncWithoutPool", false, 1, "Database pool not available"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel::stream::metadata
