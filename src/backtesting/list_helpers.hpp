#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::database {
struct RawTransaction;
}
namespace quorvel::strategy {
struct RugTransaction;
}

// Small list helpers of other modules; each builds a new list and leaves its
// input as it was.
namespace quorvel::backtesting {

// The price of each transaction, in input order.
std::vector<double> collect_instance_token_cache(const std::vector<database::RawTransaction>& transactions);

// The words of `text`: the pieces between characters of the Unicode
// White_Space property (U+0085 and U+3000 among them, not U+200B), empty
// pieces dropped.
std::vector<std::string_view> collect_instance_anti_clone(std::string_view text);

// The trades of type exactly "sell" at most two minutes (120,000 ms
// inclusive) after `start`, in input order.
std::vector<const strategy::RugTransaction*> select_early_sells(const std::vector<strategy::RugTransaction>& trades,
                                                                std::int64_t start);

// The last price of each non-empty bucket, buckets ascending.
std::vector<double> collect_price_points(const std::map<std::int64_t, std::vector<double>>& buckets);

}  // namespace quorvel::backtesting
