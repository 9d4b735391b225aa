#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::strategy {
struct RugTransaction;
}

// Small list helpers of other modules; each builds a new list and leaves its
// input as it was.
namespace quorvel::backtesting {

// The words of `text`: the pieces between characters of the Unicode
// White_Space property (U+0085 and U+3000 among them, not U+200B), empty
// pieces dropped.
std::vector<std::string_view> collect_instance_anti_clone(std::string_view text);

// The trades of type exactly "sell" at most two minutes (120,000 ms
// inclusive) after `start`, in input order.
std::vector<const strategy::RugTransaction*> select_early_sells(const std::vector<strategy::RugTransaction>& trades,
                                                                std::int64_t start);

}  // namespace quorvel::backtesting
