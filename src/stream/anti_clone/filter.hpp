#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "runtime/result.hpp"
#include "runtime/rwlock.hpp"
#include "runtime/task.hpp"
#include "utils/bounded_map.hpp"

namespace quorvel::stream::anti_clone {

// Normalised name and symbol, compared byte for byte.
struct CloneKey {
  std::string normalized_name;
  std::string normalized_symbol;
  bool operator==(const CloneKey&) const = default;
};

struct CloneKeyHash {
  std::size_t operator()(const CloneKey& key) const;
};

// The first token seen with a key.
struct OriginalToken {
  std::string mint;
  std::string name;    // as passed, not normalised
  std::string symbol;  // as passed, not normalised
  std::optional<std::string> image;
  std::int64_t launched_at = 0;  // Unix seconds
  std::uint32_t clone_count = 0;
};

struct BlockedClone {
  std::string mint;
  std::string original_mint;
  std::string reason;
  std::int64_t detected_at = 0;  // Unix seconds
  std::int64_t seconds_after_original = 0;
};

struct AntiCloneStats {
  std::size_t total_original_tokens = 0;
  std::size_t total_clones_blocked = 0;
  std::uint32_t total_clones_detected = 0;
  std::uint32_t detection_window_hours = 0;
};

// The answer of the anti-clone statistics command: the four figures and
// "protection_enabled": true.
nlohmann::json anti_clone_stats_json(const AntiCloneStats& stats);

// How many entries the filter keeps. The defaults lie far above what two
// hours of launches produce, so an original is only forgotten long after its
// window has closed.
struct AntiCloneLimits {
  std::size_t max_originals = 200'000;
  std::size_t max_blocked = 100'000;
};

// Rejects a token whose normalised name and symbol equal those of another
// token first seen less than two hours earlier, and remembers the rejected
// mints until they are whitelisted.
class AntiCloneFilter {
 public:
  static constexpr std::int64_t kDetectionWindowSecs = 7200;

  explicit AntiCloneFilter(AntiCloneLimits limits = {});

  // True when the token is allowed, false when it is rejected as a clone.
  // Never fails; callers treat a failure as allowed.
  runtime::Task<runtime::Result<bool>> check_token(std::string mint, std::string name, std::string symbol,
                                          std::optional<std::string> image, std::int64_t now_secs);
  runtime::Task<AntiCloneStats> get_stats();
  // True when the mint was on the blacklist. Its original stays.
  runtime::Task<bool> whitelist_token(std::string mint);

  runtime::Task<std::optional<BlockedClone>> blocked_clone(std::string mint);
  runtime::Task<std::optional<OriginalToken>> original_of(CloneKey key);

 private:
  struct Originals {
    explicit Originals(std::size_t capacity) : tokens(capacity) {}
    utils::BoundedMap<CloneKey, OriginalToken, CloneKeyHash> tokens;
    // Clone counts of originals dropped for room, so the statistics keep them.
    std::uint32_t dropped_clone_count = 0;
  };
  using Blacklist = utils::BoundedMap<std::string, BlockedClone>;

  runtime::AsyncRwLock<Originals> original_tokens_;
  runtime::AsyncRwLock<Blacklist> clone_blacklist_;
};

// The one filter of the process, built on first use.
std::shared_ptr<AntiCloneFilter> get_anti_clone_filter();

}  // namespace quorvel::stream::anti_clone
