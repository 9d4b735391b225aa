/*
 * Turns chart time frame text into seconds. The text is trimmed and lowercased, tried as a number
 * with a unit letter, then as a bare number, and whatever fails both gives 60.
 */
#include "stats/timeframe.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "utils/parse_number.hpp"
#include "utils/text.hpp"

namespace quorvel::stats {
namespace {

constexpr std::uint64_t kUnreadable = 60;

std::optional<std::uint64_t> unit_seconds(char unit) {
  switch (unit) {
    case 's': return 1;
    case 'm': return 60;
    case 'h': return 3'600;
    case 'd': return 86'400;
    default: return std::nullopt;
  }
}

std::optional<std::uint64_t> number_of(std::string_view text) {
  auto parsed = utils::parse_u64(text);
  if (!parsed.ok()) return std::nullopt;
  return *parsed;
}

// The number before a unit letter (and its repeats) times the unit; none
// when it does not read or the product leaves 64 bits.
std::optional<std::uint64_t> with_unit(std::string_view text) {
  // back() needs a non-empty text, which parse_timeframe_seconds makes sure of before calling.
  const std::optional<std::uint64_t> unit = unit_seconds(text.back());
  if (!unit) return std::nullopt;
  // Skips the whole run of the same letter: in "5mm" the last other character is at 0, so "5"
  // times 60 gives 300.
  const std::size_t last_digit = text.find_last_not_of(text.back());
  const std::optional<std::uint64_t> count =
      number_of(last_digit == std::string_view::npos ? std::string_view() : text.substr(0, last_digit + 1));
  // Dividing the limit rather than multiplying first finds an overflow before the product can
  // wrap.
  if (!count || *count > std::numeric_limits<std::uint64_t>::max() / *unit) return std::nullopt;
  return *count * *unit;
}

}  // namespace

std::uint64_t parse_timeframe_seconds(std::string_view text) {
  std::string lowered(utils::trim(text));
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (lowered.empty()) return kUnreadable;
  if (const std::optional<std::uint64_t> seconds = with_unit(lowered)) return *seconds;
  return number_of(lowered).value_or(kUnreadable);
}

}  // namespace quorvel::stats
