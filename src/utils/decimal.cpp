/*
 * Carries out decimal arithmetic on a whole coefficient and a count of places. Operations work on
 * unsigned magnitudes and put the sign back at the end. Sums and products are formed exactly in
 * 192 bits, then cut and rounded to 96 bits and 28 places, or refused when no places are left to
 * give up. Division grows its quotient digit by digit in 128 bits, and conversion from double has
 * its own digit buffer and rounding rule.
 */
#include "utils/decimal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace quorvel::utils {
namespace {

__extension__ typedef unsigned __int128 UInt128;

// 79228162514264337593543950335: any 28-digit number fits, but only some of 29 digits.
constexpr UInt128 kMaxCoefficient = (UInt128{1} << 96) - 1;

// Holds up to n = 19; 10^20 would wrap 64 bits, which is why move_up goes in steps of at most 19.
constexpr std::uint64_t pow10_u64(unsigned n) {
  std::uint64_t v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

// Unsigned 192-bit integer: room for the product of two coefficients or for a
// coefficient moved up by 28 places.
struct U192 {
  std::array<std::uint64_t, 3> w{};  // least significant word first

  static U192 of(UInt128 v) {
    U192 r;
    r.w[0] = static_cast<std::uint64_t>(v);
    r.w[1] = static_cast<std::uint64_t>(v >> 64);
    return r;
  }
  bool fits_coefficient() const { return w[2] == 0 && (w[1] >> 32) == 0; }
  // Drops the top word, so it gives the whole number only while w[2] is 0, as it is after a
  // successful fit.
  UInt128 low() const { return (UInt128{w[1]} << 64) | w[0]; }
  bool is_odd() const { return (w[0] & 1) != 0; }

  // The caller keeps the product below 2^192.
  void mul_small(std::uint64_t m) {
    UInt128 carry = 0;
    for (auto& x : w) {
      const UInt128 p = UInt128{x} * m + carry;
      x = static_cast<std::uint64_t>(p);
      carry = p >> 64;
    }
  }
  // Divides in place from the top word down and returns the remainder. As rem stays below d, each
  // partial quotient fits one word.
  std::uint64_t divmod_small(std::uint64_t d) {
    UInt128 rem = 0;
    for (int i = 2; i >= 0; --i) {
      const UInt128 cur = (rem << 64) | w[i];
      w[i] = static_cast<std::uint64_t>(cur / d);
      rem = cur % d;
    }
    return static_cast<std::uint64_t>(rem);
  }
  void add(const U192& o) {
    unsigned carry = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const UInt128 s = UInt128{w[i]} + o.w[i] + carry;
      w[i] = static_cast<std::uint64_t>(s);
      carry = static_cast<unsigned>(s >> 64);
    }
  }
  // Requires *this >= o.
  void sub(const U192& o) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint64_t x = w[i];
      w[i] = x - o.w[i] - borrow;
      // With a borrow pending, equal words borrow again: 5 - 5 - 1 wraps.
      borrow = (x < o.w[i] || (x == o.w[i] && borrow)) ? 1 : 0;
    }
  }
  friend std::strong_ordering operator<=>(const U192& a, const U192& b) {
    for (int i = 2; i >= 0; --i) {
      if (a.w[i] != b.w[i]) return a.w[i] <=> b.w[i];
    }
    return std::strong_ordering::equal;
  }
};

// Splits b at 64 bits: a × low word, plus a × high word moved up one word. With both factors below
// 2^96 the second product stays below 2^128, so the word dropped in the move is 0.
U192 multiply(UInt128 a, UInt128 b) {
  U192 low = U192::of(a);
  low.mul_small(static_cast<std::uint64_t>(b));
  U192 high = U192::of(a);
  high.mul_small(static_cast<std::uint64_t>(b >> 64));
  high.w = {0, high.w[0], high.w[1]};
  low.add(high);
  return low;
}

// Multiplies by 10^places to bring a coefficient to a finer scale; 28 places go as 10^19, then
// 10^9.
void move_up(U192& v, unsigned places) {
  while (places > 0) {
    const unsigned n = std::min(places, 19u);
    v.mul_small(pow10_u64(n));
    places -= n;
  }
}

// Cuts places until the magnitude is a coefficient at a scale of at most 28,
// rounding half to even. False when even at scale 0 it is too large.
bool fit(U192& mag, unsigned& scale) {
  while (scale > Decimal::kMaxScale || !mag.fits_coefficient()) {
    // Notes a nonzero digit cut before the last one, which breaks a tie. Cutting two places from
    // 1251 cuts 1, then 5, and gives 13; 1250 is a true tie and stays at the even 12.
    bool sticky = false;
    std::uint64_t last = 0;
    while (scale > Decimal::kMaxScale || !mag.fits_coefficient()) {
      if (scale == 0) return false;
      sticky = sticky || last != 0;
      last = mag.divmod_small(10);
      --scale;
    }
    // Rounding up can carry out of the coefficient; the outer loop cuts again.
    if (last > 5 || (last == 5 && (sticky || mag.is_odd()))) mag.add(U192::of(1));
  }
  return true;
}

// Negates in unsigned arithmetic, where even the most negative Int128 has a defined result.
UInt128 magnitude(Int128 c) { return c < 0 ? UInt128(0) - static_cast<UInt128>(c) : static_cast<UInt128>(c); }

// Decimal digits of an exact binary value, least significant first, and the
// cuts of from_double on them.
class DigitBuffer {
 public:
  // m × 5^k; m < 2^53 and k small enough for the buffer (from_double's bounds).
  DigitBuffer(std::uint64_t m, unsigned k) {
    // Each limb holds nine decimal digits, so splitting the product into digits later needs no
    // long division.
    constexpr std::uint32_t kBase = 1'000'000'000;
    std::array<std::uint32_t, kLimbs> limbs{};
    std::size_t used = 0;
    for (; m > 0; m /= kBase) limbs[used++] = static_cast<std::uint32_t>(m % kBase);
    while (k > 0) {
      const unsigned n = std::min(k, 13u);  // 5^13 times a limb stays within 64 bits
      std::uint64_t factor = 1;
      for (unsigned i = 0; i < n; ++i) factor *= 5;
      std::uint64_t carry = 0;
      for (std::size_t i = 0; i < used; ++i) {
        const std::uint64_t p = std::uint64_t{limbs[i]} * factor + carry;
        limbs[i] = static_cast<std::uint32_t>(p % kBase);
        carry = p / kBase;
      }
      for (; carry > 0; carry /= kBase) limbs[used++] = static_cast<std::uint32_t>(carry % kBase);
      k -= n;
    }
    for (std::size_t i = 0; i < used; ++i) {
      std::uint32_t limb = limbs[i];
      for (int j = 0; j < 9; ++j, limb /= 10) digits_[size_++] = static_cast<std::uint8_t>(limb % 10);
    }
    trim_top();
  }

  // Cuts the lowest kept digit, rounding half up into the next.
  void cut() {
    const std::uint8_t d = digits_[low_];
    ++low_;
    if (d < 5) return;
    // The carry runs through nines: cutting 1996 leaves 199, which becomes 200. Past the top digit
    // it opens a new one, for which digits_ has a spare element.
    std::size_t i = low_;
    while (i < size_ && digits_[i] == 9) digits_[i++] = 0;
    if (i == size_) digits_[size_++] = 0;
    ++digits_[i];
  }

  // Number of kept digits, leading zeros left out.
  std::size_t significant() {
    trim_top();
    return size_ > low_ ? size_ - low_ : 0;
  }

  // The kept digits as a number; only for significant() <= 38.
  UInt128 value() const {
    UInt128 v = 0;
    for (std::size_t i = size_; i > low_; --i) v = v * 10 + digits_[i - 1];
    return v;
  }

 private:
  // 180 digits. from_double passes a k of at most 149, as its smallest magnitude is 10^-29, and
  // 2^53 × 5^149 has 121 digits.
  static constexpr std::size_t kLimbs = 20;

  void trim_top() {
    while (size_ > low_ && digits_[size_ - 1] == 0) --size_;
  }

  std::array<std::uint8_t, kLimbs * 9 + 1> digits_{};
  std::size_t size_ = 0;
  // Index of the lowest kept digit; cutting raises it instead of moving the digits.
  std::size_t low_ = 0;
};

}  // namespace

std::optional<Decimal> Decimal::from_double(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const bool negative = std::signbit(value);
  const double mag = std::fabs(value);
  if (mag >= 0x1p96) return std::nullopt;
  // Below 10^-29 the digit at the 29th place is 0, so the value rounds to zero.
  if (mag < 1e-29) return Decimal();

  int exponent = 0;
  const double fraction = std::frexp(mag, &exponent);
  auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  int e = exponent - 53;  // mag == m × 2^e exactly
  // An odd m keeps the power of five small. 0.75 starts as m = 3 × 2^51 with e = -53 and ends as m
  // = 3 with e = -2; the digit buffer then holds 3 × 25 = 75, with 2 places. The loop ends because
  // m is not 0 here.
  while ((m & 1) == 0) {
    m >>= 1;
    ++e;
  }
  UInt128 coefficient = 0;
  unsigned scale = 0;
  if (e >= 0) {
    coefficient = UInt128{m} << e;
  } else {
    // m × 2^e == m × 5^-e / 10^-e: the digits of m × 5^-e with -e places.
    DigitBuffer digits(m, static_cast<unsigned>(-e));
    scale = static_cast<unsigned>(-e);
    for (; scale > kMaxScale; --scale) digits.cut();
    constexpr UInt128 kExcessFrom = UInt128{1} << 52;
    // 2^52 has 16 digits, so the count alone settles other lengths and value() is called only
    // where it cannot overflow. For 0.1 the cuts stop at 16 places with 1000000000000000, and
    // stripping zeros leaves 1 at scale 1.
    while (scale > 0 && (digits.significant() > 16 || (digits.significant() == 16 && digits.value() >= kExcessFrom))) {
      digits.cut();
      --scale;
    }
    if (digits.significant() > 29) return std::nullopt;
    coefficient = digits.value();
  }
  if (coefficient > kMaxCoefficient) return std::nullopt;
  // A coefficient rounded to 0 loses its places here too and ends at scale 0.
  while (scale > 0 && coefficient % 10 == 0) {
    coefficient /= 10;
    --scale;
  }
  const auto c = static_cast<Int128>(coefficient);
  return Decimal(negative ? -c : c, scale);
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  UInt128 coefficient = 0;
  unsigned scale = 0;
  bool point = false;
  bool digit_seen = false;
  for (char ch : text) {
    if (ch == '.' && !point) {
      point = true;
      continue;
    }
    if (ch < '0' || ch > '9') return std::nullopt;
    digit_seen = true;
    coefficient = coefficient * 10 + static_cast<unsigned>(ch - '0');
    // Checked at each digit: the previous coefficient is below 2^96, so ten times it cannot wrap
    // 128 bits before the test.
    if (coefficient > kMaxCoefficient) return std::nullopt;
    if (point && ++scale > kMaxScale) return std::nullopt;
  }
  // One digit on either side of the point is enough: ".5" and "5." pass, while "", "-" and "."
  // give none.
  if (!digit_seen) return std::nullopt;
  const auto c = static_cast<Int128>(coefficient);
  return Decimal(negative ? -c : c, scale);
}

double Decimal::to_double() const {
  // "<coefficient>e-<scale>" read back is the correctly rounded double.
  std::array<char, 48> buf{};
  std::size_t n = 0;
  if (coefficient_ < 0) buf[n++] = '-';
  std::array<char, 40> digits{};
  std::size_t count = 0;
  UInt128 mag = magnitude(coefficient_);
  do {
    digits[count++] = static_cast<char>('0' + static_cast<int>(mag % 10));
    mag /= 10;
  } while (mag > 0);
  while (count > 0) buf[n++] = digits[--count];
  // -12.5 is written as "-125e-1"; sign, 29 digits and exponent fit the buffer.
  buf[n++] = 'e';
  buf[n++] = '-';
  auto written = std::to_chars(buf.data() + n, buf.data() + buf.size(), static_cast<unsigned>(scale_));
  double value = 0.0;
  std::from_chars(buf.data(), written.ptr, value);
  return value;
}

// Pads with zeros to one digit more than the scale, so that one stands before the point: 5 at
// scale 3 becomes 0005, then "0.005".
std::string Decimal::to_string() const {
  std::string digits;
  UInt128 mag = magnitude(coefficient_);
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(mag % 10)));
    mag /= 10;
  } while (mag > 0);
  while (digits.size() <= scale_) digits.push_back('0');
  std::reverse(digits.begin(), digits.end());
  if (scale_ > 0) digits.insert(digits.end() - scale_, '.');
  if (coefficient_ < 0) digits.insert(digits.begin(), '-');
  return digits;
}

// Brings both magnitudes to the larger scale. Unlike signs subtract the smaller from the larger,
// since U192 has no sign, and the larger gives the result's sign: 1.5 + -0.25 is 150 - 25 = 125 at
// scale 2. Trailing zeros stay.
std::optional<Decimal> Decimal::checked_add(const Decimal& other) const {
  unsigned scale = std::max(scale_, other.scale_);
  U192 a = U192::of(magnitude(coefficient_));
  U192 b = U192::of(magnitude(other.coefficient_));
  move_up(a, scale - scale_);
  move_up(b, scale - other.scale_);
  bool negative = is_negative();
  if (is_negative() == other.is_negative()) {
    a.add(b);
  } else if (a >= b) {
    a.sub(b);
  } else {
    b.sub(a);
    a = b;
    negative = other.is_negative();
  }
  if (!fit(a, scale)) return std::nullopt;
  const auto c = static_cast<Int128>(a.low());
  return Decimal(negative ? -c : c, scale);
}

std::optional<Decimal> Decimal::checked_sub(const Decimal& other) const {
  return checked_add(Decimal(-other.coefficient_, other.scale_));
}

std::optional<Decimal> Decimal::checked_mul(const Decimal& other) const {
  U192 product = multiply(magnitude(coefficient_), magnitude(other.coefficient_));
  // Scales add up, to 56 at most; fit brings them back to 28.
  unsigned scale = unsigned{scale_} + other.scale_;
  if (!fit(product, scale)) return std::nullopt;
  const auto c = static_cast<Int128>(product.low());
  return Decimal(is_negative() != other.is_negative() ? -c : c, scale);
}

// A number with few enough places comes back unchanged, not padded. To 0 places, 2.5 keeps 2 with
// a rest of exactly half and stays 2, while 3.5 goes to the even 4.
Decimal Decimal::round_half_even(unsigned places) const {
  if (scale_ <= places) return *this;
  UInt128 divisor = 1;
  for (unsigned i = places; i < scale_; ++i) divisor *= 10;
  const UInt128 mag = magnitude(coefficient_);
  UInt128 kept = mag / divisor;
  const UInt128 rest = mag % divisor;
  const UInt128 half = divisor / 2;
  if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  const auto c = static_cast<Int128>(kept);
  return Decimal(is_negative() ? -c : c, places);
}

std::optional<Decimal> Decimal::checked_div(const Decimal& other) const {
  if (other.is_zero()) return std::nullopt;
  const UInt128 divisor = magnitude(other.coefficient_);
  const UInt128 dividend = magnitude(coefficient_);
  UInt128 quotient = dividend / divisor;
  UInt128 remainder = dividend % divisor;
  // Can be negative: 6 / 0.02 starts with quotient 3 at scale -2, and two steps make it 300 at
  // scale 0.
  int scale = int{scale_} - int{other.scale_};
  // Long division, one digit a step: first up to scale 0, then on while the
  // quotient has room and the division is not exact.
  while (scale < 0 || (remainder != 0 && scale < static_cast<int>(kMaxScale))) {
    const UInt128 next = remainder * 10;
    const UInt128 digit = next / divisor;
    // Tests for room before multiplying. Without it, a quotient still below scale 0 is out of
    // range; otherwise the digits found so far are rounded.
    if (quotient > (kMaxCoefficient - digit) / 10) {
      if (scale < 0) return std::nullopt;
      break;
    }
    quotient = quotient * 10 + digit;
    remainder = next % divisor;
    ++scale;
  }
  U192 q = U192::of(quotient);
  auto places = static_cast<unsigned>(scale);
  if (remainder != 0) {
    // The remainder stands for all further digits. 2 / 3 stops at 28 places with remainder 2, and
    // as 4 > 3 the last 6 becomes 7.
    const UInt128 twice = remainder * 2;
    if (twice > divisor || (twice == divisor && (quotient & 1) != 0)) q.add(U192::of(1));
    // Rounding up the largest coefficient overflows it; fit then cuts one more place, or fails at
    // scale 0.
    if (!fit(q, places)) return std::nullopt;
  }
  UInt128 result = q.low();
  // Zeros can come from the dividend: 1.50 / 1 gives 150 at scale 2, then 15 at scale 1.
  while (places > 0 && result % 10 == 0) {
    result /= 10;
    --places;
  }
  const auto c = static_cast<Int128>(result);
  return Decimal(is_negative() != other.is_negative() ? -c : c, places);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  if (a.is_negative() != b.is_negative()) return a.is_negative() ? std::strong_ordering::less : std::strong_ordering::greater;
  const unsigned scale = std::max(a.scale_, b.scale_);
  U192 x = U192::of(magnitude(a.coefficient_));
  U192 y = U192::of(magnitude(b.coefficient_));
  move_up(x, scale - a.scale_);
  move_up(y, scale - b.scale_);
  // Magnitudes order negative numbers backwards, hence the swap: for -2 and -1 it compares 1 with
  // 2 and answers less.
  return a.is_negative() ? y <=> x : x <=> y;
}

}  // namespace quorvel::utils
