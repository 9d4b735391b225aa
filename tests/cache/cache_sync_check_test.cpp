/*
 * Checks that verify_cache_db_sync() returns how many tokens it removed and asks the front end to
 * refresh only when that is more than zero.
 */
#include "cache/cache_sync_check.hpp"

#include <gtest/gtest.h>

#include "cache_fixture.hpp"

namespace quorvel::cache {
namespace {

using SyncCheck = testing::CacheStoreTest;

TEST_F(SyncCheck, RequestsAFrontEndRefreshOnlyAfterRemovals) {
  store_->transactions["KEPT"] = {testing::trade("KEPT", "buy", 1.0, 1.0, 1)};
  runtime::block_on(insert_cached_token("KEPT", records::TokenData{}));
  EXPECT_EQ(runtime::block_on(verify_cache_db_sync()), 0u);
  EXPECT_TRUE(emitter_->sent().empty());

  runtime::block_on(insert_cached_token("GONE", records::TokenData{}));
  EXPECT_EQ(runtime::block_on(verify_cache_db_sync()), 1u);
  // The pass over KEPT sent nothing, so this one event belongs to the removal of GONE.
  ASSERT_EQ(emitter_->sent().size(), 1u);
  EXPECT_EQ(emitter_->sent()[0].event, "cache-force-refresh-after-cleanup");
}

}  // namespace
}  // namespace quorvel::cache
