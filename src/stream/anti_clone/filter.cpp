/*
 * Detects tokens that repeat another token's name and symbol, by keeping the first mint seen for
 * each normalised pair and a blacklist of rejected mints. A check looks at the blacklist, then the
 * originals, then the age of the original, and a rejection updates both maps. Where both locks are
 * held at once, the originals lock is taken first; new code must keep that order or two tasks can
 * deadlock.
 */
#include "stream/anti_clone/filter.hpp"

#include <functional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "stream/anti_clone/normalize.hpp"
#include "utils/cells.hpp"

namespace quorvel::stream::anti_clone {

std::size_t CloneKeyHash::operator()(const CloneKey& key) const {
  const std::size_t a = std::hash<std::string>{}(key.normalized_name);
  const std::size_t b = std::hash<std::string>{}(key.normalized_symbol);
  // The shifts make the mix depend on order. A plain XOR would give 0 for every token whose name
  // equals its symbol and put them all in one bucket.
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

nlohmann::json anti_clone_stats_json(const AntiCloneStats& stats) {
  return {{"total_original_tokens", stats.total_original_tokens},
          {"total_clones_blocked", stats.total_clones_blocked},
          {"total_clones_detected", stats.total_clones_detected},
          {"detection_window_hours", stats.detection_window_hours},
          {"protection_enabled", true}};
}

AntiCloneFilter::AntiCloneFilter(AntiCloneLimits limits)
    : original_tokens_(limits.max_originals), clone_blacklist_(limits.max_blocked) {}

runtime::Task<runtime::Result<bool>> AntiCloneFilter::check_token(std::string mint, std::string name, std::string symbol,
                                                         std::optional<std::string> image, std::int64_t now_secs) {
  {
    // The inner scope releases this read lock before the write lock on the same map is requested
    // further down; still holding it there would make the task wait for itself.
    const auto blacklist = co_await clone_blacklist_.read();
    if (blacklist->contains(mint)) co_return false;
  }
  CloneKey key{normalize_token_name(name), normalize_token_name(symbol)};

  // A write lock even for the lookup, so that finding and inserting are one step. Otherwise two
  // tokens with the same key arriving together could both be taken as the original.
  auto originals = co_await original_tokens_.write();
  OriginalToken* original = originals->tokens.find(key);
  if (!original) {
    auto dropped = originals->tokens.insert_or_assign(
        std::move(key), OriginalToken{mint, std::move(name), std::move(symbol), std::move(image), now_secs, 0});
    if (dropped) originals->dropped_clone_count += dropped->second.clone_count;
    co_return true;
  }
  // The original itself seen again is allowed, and its launch time is left alone.
  if (original->mint == mint) co_return true;
  // Negative when the clock went back: still inside the window.
  const std::int64_t elapsed = now_secs - original->launched_at;
  // With a launch at 1000, a check at 8199 gives 7199 and is rejected, while one at 8200 gives
  // 7200 and is allowed. The entry is not replaced, so a later token does not open a new window.
  if (elapsed >= kDetectionWindowSecs) co_return true;

  {
    auto blacklist = co_await clone_blacklist_.write();
    blacklist->insert_or_assign(
        mint, BlockedClone{mint, original->mint,
                           fmt::format("Same name/symbol as {} launched {}s earlier", original->mint, elapsed), now_secs,
                           elapsed});
  }
  // The pointer from the find is still valid because the originals lock has been held since then.
  original->clone_count += 1;
  co_return false;
}

runtime::Task<AntiCloneStats> AntiCloneFilter::get_stats() {
  const auto originals = co_await original_tokens_.read();
  const auto blacklist = co_await clone_blacklist_.read();
  AntiCloneStats stats;
  stats.total_original_tokens = originals->tokens.size();
  stats.total_clones_blocked = blacklist->size();
  // Counts rejections, so whitelisting a mint lowers the blocked figure but not this one.
  stats.total_clones_detected = originals->dropped_clone_count;
  originals->tokens.for_each(
      [&](const CloneKey&, const OriginalToken& token) { stats.total_clones_detected += token.clone_count; });
  stats.detection_window_hours = static_cast<std::uint32_t>(kDetectionWindowSecs / 3600);
  co_return stats;
}

runtime::Task<bool> AntiCloneFilter::whitelist_token(std::string mint) {
  auto blacklist = co_await clone_blacklist_.write();
  co_return blacklist->erase(mint);
}

runtime::Task<std::optional<BlockedClone>> AntiCloneFilter::blocked_clone(std::string mint) {
  const auto blacklist = co_await clone_blacklist_.read();
  const BlockedClone* found = blacklist->find(mint);
  // Returns a copy, since the entry may change or go once the lock is released.
  co_return found ? std::optional<BlockedClone>(*found) : std::nullopt;
}

runtime::Task<std::optional<OriginalToken>> AntiCloneFilter::original_of(CloneKey key) {
  const auto originals = co_await original_tokens_.read();
  const OriginalToken* found = originals->tokens.find(key);
  co_return found ? std::optional<OriginalToken>(*found) : std::nullopt;
}

std::shared_ptr<AntiCloneFilter> get_anti_clone_filter() {
  static utils::OnceCell<std::shared_ptr<AntiCloneFilter>> filter;
  return filter.get_or_init([] { return std::make_shared<AntiCloneFilter>(); });
}

}  // namespace quorvel::stream::anti_clone
