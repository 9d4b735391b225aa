#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "radar/radar_token_summary.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::radar {

inline constexpr std::size_t kDefaultCachedTokensLimit = 500;

// The radar's cached tokens as compact cards, best first (equal scores in
// the cache's order), at most `limit` of them (500 when none).
runtime::Task<runtime::Result<std::vector<quorvel::radar::RadarTokenSummary>>> get_cached_tokens_json(
    std::optional<std::size_t> limit);

}  // namespace quorvel::radar
