#pragma once

#include <vector>

#include "records/token_data.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::radar {

// The token cache's validated records, best first. An empty cache is rebuilt
// here from the tokens traded in the last 24 hours, one recalculation and
// store at a time; a token whose recalculation fails is listed with its
// metadata only and not cached.
runtime::Task<runtime::Result<std::vector<records::TokenData>>> get_cached_tokens();

}  // namespace quorvel::radar
