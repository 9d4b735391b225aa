/*
 * Keeps the shared mint sets in step with the stored token metadata, either by a single sync on
 * request or by a refill that also starts a periodic loop. Both ways work on the same sets and
 * pool provider.
 */
#include "radar/anti_spam_sync.hpp"

#include "runtime/interval.hpp"
#include "runtime/spawn.hpp"
#include "stream/metadata/pool_metadata_store.hpp"

namespace quorvel::radar {

runtime::Task<runtime::Status> sync_metadata_cache_with_database() {
  co_return co_await stream::metadata::MintSets::shared().sync_metadata_cache(stream::metadata::pool_metadata_store_provider());
}

runtime::Task<runtime::Result<std::string>> AntiSpamCache::initialize() {
  const runtime::Status filled = co_await sets_.initialize_metadata_cache(pool_);
  if (!filled.ok()) co_return runtime::Result<std::string>::failure("Failed to initialize anti-spam cache: " + filled.error());
  // exchange returns the old value, so only one caller starts the loop. A failed refill returns
  // earlier and leaves the start to a later call.
  if (!loop_started_.exchange(true)) runtime::spawn(sync_loop());
  co_return std::string("Anti-spam metadata cache initialized successfully");
}

runtime::Task<void> AntiSpamCache::sync_loop() {
  runtime::Interval interval(kAntiSpamSyncPeriod, runtime::MissedTicks::Skip);
  for (;;) {
    co_await interval.tick();
    (void)co_await sets_.sync_metadata_cache(pool_);
  }
}

AntiSpamCache& anti_spam_cache() {
  static AntiSpamCache cache(stream::metadata::MintSets::shared(), stream::metadata::pool_metadata_store_provider());
  return cache;
}

}  // namespace quorvel::radar
