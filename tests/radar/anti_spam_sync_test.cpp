#include "radar/anti_spam_sync.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "fakes/fake_metadata_store.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"

namespace quorvel::radar {
namespace {

using namespace std::chrono_literals;
using Mints = stream::metadata::MintSet::Mints;

// A cache of its own over a fake metadata table; the loop's passes show as
// reads of the table.
class AntiSpamSync : public ::testing::Test {
 protected:
  Mints anti_spam() { return runtime::block_on(sets_.anti_spam_cache.snapshot()); }
  Mints metadata_mints() { return runtime::block_on(sets_.metadata_mints.snapshot()); }
  runtime::Result<std::string> initialize() { return runtime::block_on(cache_.initialize()); }
  bool reads_reach(std::size_t n) {
    return ::quorvel::testing::eventually([&] { return store_->list_reads() >= n; });
  }
  // Moves the clock once the loop waits for its next tick.
  void advance(std::chrono::seconds by) {
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(by);
  }

  runtime::ManualClock clock_;
  std::shared_ptr<fakes::FakeMetadataStore> store_ = std::make_shared<fakes::FakeMetadataStore>();
  stream::metadata::MintSets sets_;
  AntiSpamCache cache_{sets_, [store = store_]() -> std::shared_ptr<stream::metadata::MetadataStore> { return store; }};
  runtime::ScopedRuntime runtime_;
};

TEST_F(AntiSpamSync, TheFirstSuccessfulRefillStartsTheOnlySyncLoop) {
  runtime::block_on(sets_.add_to_anti_spam_cache("Stale"));
  store_->put(stream::metadata::TokenMetadata{.mint = "TableA"});
  store_->fail_reads("disk I/O error");
  const auto failed = initialize();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to initialize anti-spam cache: Failed to load metadata cache: disk I/O error");
  EXPECT_EQ(anti_spam(), Mints{"Stale"});
  EXPECT_EQ(clock_.sleepers(), 0u) << "no loop after a failure";

  store_->fail_reads(std::nullopt);
  for (int call = 0; call < 2; ++call) {
    const auto done = initialize();
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(*done, "Anti-spam metadata cache initialized successfully");
  }
  EXPECT_EQ(anti_spam(), Mints{"TableA"});
  EXPECT_EQ(metadata_mints(), Mints{"TableA"});
  // Three refill reads, then the one loop's first pass at once.
  ASSERT_TRUE(reads_reach(4));
  store_->put(stream::metadata::TokenMetadata{.mint = "TableB"});
  advance(300s);
  ASSERT_TRUE(reads_reach(5));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(store_->list_reads(), 5u);
  EXPECT_EQ(clock_.sleepers(), 1u);
  EXPECT_EQ(metadata_mints(), (Mints{"TableA", "TableB"}));
}

TEST_F(AntiSpamSync, TheLoopSyncsAtOnceThenOnAGridThatSkipsMissedPoints) {
  runtime::block_on(sets_.add_to_anti_spam_cache("NoRow"));
  auto loop = runtime::spawn(cache_.sync_loop());
  ASSERT_TRUE(reads_reach(1));
  // An empty table empties both sets.
  ASSERT_TRUE(::quorvel::testing::eventually([&] { return anti_spam().empty() && metadata_mints().empty(); }));

  // A failed read leaves the sets and the loop goes on.
  runtime::block_on(sets_.add_to_anti_spam_cache("Kept"));
  store_->fail_reads("disk I/O error");
  advance(299s);
  advance(1s);
  ASSERT_TRUE(reads_reach(2));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(anti_spam(), Mints{"Kept"});

  // At 300 s; moved to 650 s, it passes once at once, then at 900 s.
  store_->fail_reads(std::nullopt);
  advance(350s);
  ASSERT_TRUE(reads_reach(3));
  advance(249s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(store_->list_reads(), 3u) << "no catch-up burst";
  advance(1s);
  ASSERT_TRUE(reads_reach(4));
  loop.abort();
}

}  // namespace
}  // namespace quorvel::radar
