#pragma once

#include <cstddef>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::cache {

// Removes from the token cache and the tracked set every tracked mint that
// has no stored trade, one check at a time; a failed check keeps the token.
// Sends no event. The number removed, or "Database pool not available".
runtime::Task<runtime::Result<std::size_t>> synchronize_cache_with_database();

}  // namespace quorvel::cache
