#include "utils/exact_sum.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace quorvel::utils {
namespace {

constexpr std::uint64_t kLow32 = 0xffff'ffffULL;
constexpr std::uint64_t kFractionMask = (1ULL << 52) - 1;
constexpr int kSmallestExponent = -1074;

}  // namespace

void ExactSum::take(double term, bool out) {
  const auto bits = std::bit_cast<std::uint64_t>(term);
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & kFractionMask;
  const bool negative = (bits >> 63) != 0;
  const std::int64_t by = out ? -1 : 1;
  if (biased == 0x7ff) {
    (fraction != 0 ? nans_ : negative ? negative_infinities_ : positive_infinities_) += by;
    return;
  }
  if (terms_since_carry_ == kTermsBetweenCarries) {
    carry(limbs_);
    terms_since_carry_ = 0;
  }
  ++terms_since_carry_;
  // A normal term is (2^52 + fraction) * 2^(biased - 1075), a subnormal one fraction * 2^-1074.
  const std::uint64_t significand = biased != 0 ? fraction | 1ULL << 52 : fraction;
  const int offset = biased != 0 ? biased - 1 : 0;
  const unsigned __int128 shifted = static_cast<unsigned __int128>(significand) << (offset % kLimbBits);
  const std::int64_t sign = negative != out ? -1 : 1;
  std::int64_t* limb = &limbs_[static_cast<std::size_t>(offset / kLimbBits)];
  limb[0] += sign * static_cast<std::int64_t>(static_cast<std::uint64_t>(shifted) & kLow32);
  limb[1] += sign * static_cast<std::int64_t>(static_cast<std::uint64_t>(shifted >> 32) & kLow32);
  limb[2] += sign * static_cast<std::int64_t>(static_cast<std::uint64_t>(shifted >> 64));
}

void ExactSum::carry(Limbs& limbs) {
  for (int i = 0; i + 1 < kLimbs; ++i) {
    const std::int64_t over = limbs[i] >> kLimbBits;  // rounds down, so the rest is not negative
    limbs[i] -= over * (std::int64_t{1} << kLimbBits);
    limbs[i + 1] += over;
  }
}

double ExactSum::value() const {
  if (nans_ > 0 || (positive_infinities_ > 0 && negative_infinities_ > 0))
    return std::numeric_limits<double>::quiet_NaN();
  if (positive_infinities_ > 0) return std::numeric_limits<double>::infinity();
  if (negative_infinities_ > 0) return -std::numeric_limits<double>::infinity();

  Limbs magnitude = limbs_;
  carry(magnitude);
  const bool negative = magnitude.back() < 0;
  if (negative) {
    for (auto& limb : magnitude) limb = -limb;
    carry(magnitude);
  }
  int top = kLimbs - 1;
  while (top >= 0 && magnitude[top] == 0) --top;
  if (top < 0) return 0.0;

  // The top 64 bits, with a 1 at the bottom for any bit below them: the
  // conversion to double then rounds as the whole number would.
  unsigned __int128 window = 0;
  for (int i = top; i > top - 3; --i) {
    window <<= kLimbBits;
    if (i >= 0) window |= static_cast<std::uint64_t>(magnitude[i]);
  }
  bool below = false;
  for (int i = top - 3; i >= 0; --i) below = below || magnitude[i] != 0;
  const int top_bits = std::bit_width(static_cast<std::uint64_t>(magnitude[top]));
  window <<= 64 - top_bits;
  auto high = static_cast<std::uint64_t>(window >> 64);
  if (below || static_cast<std::uint64_t>(window) != 0) high |= 1;
  // The window held the limbs from top - 2 up; its top 64 bits start top_bits above limb top - 2.
  const int exponent = kLimbBits * (top - 2) + top_bits + kSmallestExponent;
  const double rounded = std::ldexp(static_cast<double>(high), exponent);
  return negative ? -rounded : rounded;
}

}  // namespace quorvel::utils
