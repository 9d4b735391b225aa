/*
 * Parses whole strings as numbers, rejecting any leftover text. The integer parsers take off the
 * sign and leave digits and range to magnitude(), which reports failures as fixed messages.
 * parse_f64() relies on from_chars and, when the result is out of range, has beyond_double_range()
 * choose between infinity and zero.
 */
#include "utils/parse_number.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace quorvel::utils {
namespace {

constexpr const char* kEmpty = "cannot parse integer from empty string";
constexpr const char* kInvalidDigit = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";
constexpr const char* kTooSmall = "number too small to fit in target type";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accumulates the digits of `text` as a magnitude up to `limit`; the sign has
// been taken off already.
runtime::Result<std::uint64_t> magnitude(std::string_view text, std::uint64_t limit, const char* overflow) {
  // Reached when the text was only a sign; the callers report a wholly empty text with its own
  // message.
  if (text.empty()) return runtime::Result<std::uint64_t>::failure(kInvalidDigit);
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return runtime::Result<std::uint64_t>::failure(kInvalidDigit);
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value cannot wrap. With the limit 9223372036854775807 and value
    // 922337203685477580, the digit 7 gives the bound 922337203685477580 and passes, while 8 gives
    // 922337203685477579 and fails.
    if (value > (limit - digit) / 10) return runtime::Result<std::uint64_t>::failure(overflow);
    value = value * 10 + digit;
  }
  return value;
}

// A syntactically valid number that no double holds: an infinity when its
// decimal exponent is positive, else zero.
double beyond_double_range(std::string_view text) {
  const auto e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view exp = text.substr(e + 1);
    const bool minus = !exp.empty() && exp.front() == '-';
    if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.remove_prefix(1);
    // The cap keeps a very long exponent from overflowing.
    for (char c : exp) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
    if (minus) exponent = -exponent;
  }
  // Position of the first significant digit relative to the point.
  const auto point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  const auto first = whole.find_first_not_of('0');
  long position;
  if (first != std::string_view::npos) {
    // Leading zeros do not count: "0012.5" gives 2.
    position = static_cast<long>(whole.size() - first);
  } else {
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    // Zeros after the point count downwards: "0.001" gives -2.
    position = -static_cast<long>(fraction.find_first_not_of('0'));
  }
  // "1e400" gives 1 + 400 and so infinity, "1e-400" gives 1 - 400 and so zero.
  return position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

runtime::Result<std::int64_t> parse_i64(std::string_view text) {
  if (text.empty()) return runtime::Result<std::int64_t>::failure(kEmpty);
  const bool negative = text.front() == '-';
  if (text.front() == '+' || negative) text.remove_prefix(1);
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further, so -9223372036854775808 is accepted.
  auto m = magnitude(text, negative ? max + 1 : max, negative ? kTooSmall : kTooLarge);
  if (!m.ok()) return runtime::Error{m.error()};
  // Negated while still unsigned, because the magnitude of the lowest value has no positive signed
  // counterpart.
  if (negative) return static_cast<std::int64_t>(0 - m.value());
  return static_cast<std::int64_t>(m.value());
}

runtime::Result<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return runtime::Result<std::uint64_t>::failure(kEmpty);
  if (text.front() == '+') text.remove_prefix(1);
  return magnitude(text, std::numeric_limits<std::uint64_t>::max(), kTooLarge);
}

std::optional<double> parse_f64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars accepts a minus sign itself, so without this check "+-1" would pass.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  // from_chars also takes "nan(...)"; only the plain words are numbers here.
  if (text.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Checked before the error code, so that trailing text is refused even after an out-of-range
  // number. Text with no number at all also ends here, as from_chars then stops at its start.
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    value = beyond_double_range(text);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  // Applying the sign last also covers the replaced values: "-1e400" becomes negative infinity.
  return negative ? -value : value;
}

}  // namespace quorvel::utils
