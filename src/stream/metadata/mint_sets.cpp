/*
 * Holds two sets of mints in memory and fills them from the mints stored in the database.
 * initialize_metadata_cache waits for the pool to appear, sync_metadata_cache tries once, and both
 * replace the two sets through assign_both. Each set has its own async lock, so a change to both
 * is two steps and a reader may see one set updated before the other.
 */
#include "stream/metadata/mint_sets.hpp"

#include <chrono>

#include "log/log.hpp"
#include "runtime/time.hpp"

namespace quorvel::stream::metadata {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::websocket"};
constexpr int kPoolTries = 50;
constexpr std::chrono::milliseconds kPoolRetryWait{100};

}  // namespace

runtime::Task<void> MintSet::insert(std::string mint) {
  auto mints = co_await mints_.lock();
  mints->insert(std::move(mint));
}

runtime::Task<bool> MintSet::contains(std::string mint) {
  auto mints = co_await mints_.lock();
  co_return mints->contains(mint);
}

runtime::Task<bool> MintSet::erase(std::string mint) {
  auto mints = co_await mints_.lock();
  co_return mints->erase(mint) > 0;
}

runtime::Task<void> MintSet::assign(Mints mints) {
  auto held = co_await mints_.lock();
  // The swap leaves the old set in the parameter, which outlives the guard, so a large set is
  // freed after the lock is let go.
  held->swap(mints);
}

runtime::Task<MintSet::Mints> MintSet::snapshot() {
  auto mints = co_await mints_.lock();
  // Returns a copy made under the lock; later changes to the set do not show in it.
  co_return *mints;
}

MintSets& MintSets::shared() {
  static MintSets sets;
  return sets;
}

MintSet& get_metadata_mints() { return MintSets::shared().metadata_mints; }

runtime::Task<void> MintSets::add_to_anti_spam_cache(std::string mint) {
  // The first call gets a copy and the second takes the string itself. Moving it in the first call
  // would leave an empty mint for the second.
  co_await anti_spam_cache.insert(mint);
  co_await metadata_mints.insert(std::move(mint));
}

runtime::Task<void> MintSets::assign_both(std::vector<std::string> mints) {
  MintSet::Mints all(mints.begin(), mints.end());
  // Replaces the contents and does not merge: a mint missing from the list is gone from both sets
  // afterwards.
  co_await anti_spam_cache.assign(all);
  co_await metadata_mints.assign(std::move(all));
}

runtime::Task<runtime::Status> MintSets::initialize_metadata_cache(MetadataStoreProvider pool) {
  int failed_tries = 0;
  std::shared_ptr<MetadataStore> store = pool();
  while (!store) {
    // The 50th failed try returns before sleeping, so the pool is asked 50 times with 49 waits of
    // 100 ms between, about 4.9 seconds.
    if (++failed_tries >= kPoolTries) {
      co_return runtime::Status::failure("Database pool not available after 5 seconds - app initialization incomplete");
    }
    co_await runtime::sleep_for(kPoolRetryWait);
    store = pool();
  }
  kLog.info("✅ [ANTI-SPAM] Database pool available after {} retries", failed_tries);
  auto mints = co_await store->list_metadata_mints();
  // Leaves before assign_both, so a failed read keeps both sets as they were.
  if (!mints.ok()) co_return runtime::Status::failure("Failed to load metadata cache: " + mints.error());
  co_await assign_both(std::move(mints).value());
  co_return runtime::Status{};
}

runtime::Task<runtime::Status> MintSets::sync_metadata_cache(MetadataStoreProvider pool) {
  std::shared_ptr<MetadataStore> store = pool();
  // Does not wait for the pool; here too a failure leaves the sets unchanged.
  if (!store) co_return runtime::Status::failure("Database pool not available");
  auto mints = co_await store->list_metadata_mints();
  if (!mints.ok()) co_return runtime::Status::failure("Failed to sync cache: " + mints.error());
  co_await assign_both(std::move(mints).value());
  co_return runtime::Status{};
}

}  // namespace quorvel::stream::metadata
