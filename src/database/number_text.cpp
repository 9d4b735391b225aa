/*
 * Turns doubles into plain decimal text and reads numerals back, independent of the locale.
 * Writing takes the shortest round-trip digits from std::to_chars in scientific form and then
 * places the decimal point itself. Reading accepts more than writing produces: a leading plus, an
 * exponent, and the words inf, infinity and nan in any letter case. It checks the grammar of the
 * whole text first and leaves the value to std::from_chars; numerals outside the range of double
 * become infinity or zero rather than a failure.
 */
#include "database/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace quorvel::database {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return out;
}

// Decimal magnitude of a well-formed numeral that overflowed or underflowed:
// above 0 means it is too large, otherwise too small.
long long decimal_magnitude(std::string_view mantissa, long long exponent) {
  const auto point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const auto first = whole.find_first_not_of('0');
  // Leading zeros do not count: 00123.4 with exponent 400 has three whole digits, so 403, too
  // large.
  if (first != std::string_view::npos) return static_cast<long long>(whole.size() - first) + exponent;
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
  const auto nonzero = fraction.find_first_not_of('0');
  // Zeros after the point lower the magnitude: 0.001 with exponent -400 gives -402, too small.
  return exponent - static_cast<long long>(nonzero == std::string_view::npos ? 0 : nonzero);
}

}  // namespace

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  char buf[64];
  const auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(written.ptr - buf));
  const auto e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  // std::from_chars takes a minus but no plus, so the plus of e+20 is stepped over first.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);

  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // Three cases follow. 1e-07 has point -6, so six zeros go between "0." and the 1. 1.5e+03 has
  // point 4 and two digits, so two zeros are appended: 1500. 1.25e+01 has point 2 and three
  // digits, so it is split into 12.5.
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  const long count = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::optional<double> parse_number_text(std::string_view text) {
  bool negative = false;
  // The sign comes off here because std::from_chars refuses a plus, and goes back on at the end. A
  // second sign then fails the digit check.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::string word = lower_ascii(text);
  if (word == "inf" || word == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();

  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  }
  // Digits on one side of the point are enough: "5." and ".5" pass, while "." and the empty text
  // do not.
  if (mantissa_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool exponent_negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) {
      // The cap keeps a long run of exponent digits from overflowing, and is still far beyond any
      // exponent of a double.
      exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
      ++i;
    }
    if (i == exponent_start) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  // Trailing characters, spaces included, are refused here; std::from_chars would just stop in
  // front of them.
  if (i != text.size()) return std::nullopt;

  double value = 0.0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The error does not say which end of the range was passed, so the magnitude decides: 1e400
  // gives 401 and infinity, 1e-400 gives -399 and zero.
  if (parsed.ec == std::errc::result_out_of_range) {
    value = decimal_magnitude(text.substr(0, mantissa_end), exponent) > 0
                ? std::numeric_limits<double>::infinity()
                : 0.0;
  } else if (parsed.ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace quorvel::database
