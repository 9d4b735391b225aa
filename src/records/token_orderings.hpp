#pragma once

#include <optional>
#include <string>

namespace quorvel::records {
struct TokenData;
}

// The orderings of token lists, each a `before` predicate for a stable sort.
namespace quorvel::records {

bool tokens_by_score(const records::TokenData& a, const records::TokenData& b);
bool tokens_by_total_volume(const records::TokenData& a, const records::TokenData& b);
bool tokens_by_last_transaction(const records::TokenData& a, const records::TokenData& b);  // latest first

using TokenOrdering = bool (*)(const records::TokenData&, const records::TokenData&);

// The radar's `sort_by`, exactly: "total_volume", "last_transaction", else
// (absent or any other text) by score.
TokenOrdering radar_ordering_for(const std::optional<std::string>& sort_by);

}  // namespace quorvel::records
