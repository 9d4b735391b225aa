#pragma once

#include <optional>
#include <string>

namespace quorvel::cache {
struct TokenData;
}

// The orderings of token lists, each a `before` predicate for a stable sort.
namespace quorvel::modules {

bool tokens_by_score(const cache::TokenData& a, const cache::TokenData& b);
bool tokens_by_total_volume(const cache::TokenData& a, const cache::TokenData& b);
bool tokens_by_last_transaction(const cache::TokenData& a, const cache::TokenData& b);  // latest first

using TokenOrdering = bool (*)(const cache::TokenData&, const cache::TokenData&);

// The radar's `sort_by`, exactly: "total_volume", "last_transaction", else
// (absent or any other text) by score.
TokenOrdering radar_ordering_for(const std::optional<std::string>& sort_by);

}  // namespace quorvel::modules
