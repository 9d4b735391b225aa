#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::utils {

__extension__ typedef __int128 Int128;

// A decimal number: a signed coefficient below 2^96 in magnitude and a scale of
// 0 to 28 digits after the point. Addition, subtraction and multiplication are
// exact whenever the exact result fits; otherwise, and in division, the result
// is rounded half to even at the finest scale that fits. An operation whose
// result lies outside the range (about ±7.9 × 10^28) gives none.
class Decimal {
 public:
  static constexpr unsigned kMaxScale = 28;

  constexpr Decimal() = default;
  constexpr explicit Decimal(std::int64_t integer) : coefficient_(integer) {}

  // The decimal of a double without its binary excess: the exact binary value,
  // cut to 28 places and then, while places remain and the coefficient is 2^52
  // or more, cut by one more place, each cut rounding half up from the digit
  // cut off; trailing zeros removed. So 0.1 gives 0.1 and 1/3 gives
  // 0.3333333333333333. None for NaN, infinities and magnitudes of 2^96 or more.
  static std::optional<Decimal> from_double(double value);

  // "-12.345", "+7", "0.5": optional sign, digits, optional point and up to 28
  // digits; nothing else.
  static std::optional<Decimal> parse(std::string_view text);

  // The nearest double.
  double to_double() const;
  // Plain notation with exactly scale() places: "-0.050", "12".
  std::string to_string() const;

  bool is_zero() const { return coefficient_ == 0; }
  bool is_negative() const { return coefficient_ < 0; }
  unsigned scale() const { return scale_; }

  std::optional<Decimal> checked_add(const Decimal& other) const;
  std::optional<Decimal> checked_sub(const Decimal& other) const;
  std::optional<Decimal> checked_mul(const Decimal& other) const;
  // None also for a zero divisor. The quotient carries no trailing zeros.
  std::optional<Decimal> checked_div(const Decimal& other) const;
  // At most `places` digits after the point, halves to the even digit.
  Decimal round_half_even(unsigned places) const;

  // By value: 0.10 equals 0.1.
  friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

 private:
  constexpr Decimal(Int128 coefficient, unsigned scale)
      : coefficient_(coefficient), scale_(static_cast<std::uint8_t>(scale)) {}

  Int128 coefficient_ = 0;
  std::uint8_t scale_ = 0;
};

}  // namespace quorvel::utils
