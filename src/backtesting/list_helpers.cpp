#include "backtesting/list_helpers.hpp"

#include <limits>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "strategy/rug_checks.hpp"

namespace quorvel::backtesting {

std::vector<std::string_view> collect_instance_anti_clone(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t word_start = 0;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) continue;
    if (at > word_start) words.push_back(text.substr(word_start, at - word_start));
    word_start = i;
  }
  if (length > word_start) words.push_back(text.substr(word_start));
  return words;
}

std::vector<const strategy::RugTransaction*> select_early_sells(const std::vector<strategy::RugTransaction>& trades,
                                                                std::int64_t start) {
  std::int64_t until = 0;
  if (__builtin_add_overflow(start, strategy::kEarlyWindowMs, &until)) until = std::numeric_limits<std::int64_t>::max();
  std::vector<const strategy::RugTransaction*> sells;
  for (const strategy::RugTransaction& t : trades) {
    if (t.tx_type == "sell" && t.timestamp <= until) sells.push_back(&t);
  }
  return sells;
}

}  // namespace quorvel::backtesting
