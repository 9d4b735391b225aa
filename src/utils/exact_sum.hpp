#pragma once

#include <array>
#include <cstdint>

namespace quorvel::utils {

// A sum of doubles held exactly, as a fixed-point number wide enough for
// any of them: its value, the exact sum rounded once to the nearest double,
// does not depend on the order of the terms, and a term taken out leaves
// the sum as if it had never been in. An exact 0 is +0, and infinities and
// NaNs, counted apart, give what IEEE addition gives: as a sum begun at 0.
class ExactSum {
 public:
  void add(double term) { take(term, false); }
  // Takes out a term that was added.
  void remove(double term) { take(term, true); }
  double value() const;

 private:
  // 32 bits of the number in each limb, the lowest worth 2^-1074, the
  // smallest double; the largest double's top bit falls in limb 65, and the
  // limb above holds the carries.
  static constexpr int kLimbBits = 32;
  static constexpr int kLimbs = 67;
  // Each term adds less than 2^32 to a limb: carried this often, a limb
  // stays far within 63 bits, and the carrying costs little a term.
  static constexpr std::uint32_t kTermsBetweenCarries = 1U << 20;
  using Limbs = std::array<std::int64_t, kLimbs>;
  // Leaves each limb but the top in [0, 2^32), the top with the sign.
  static void carry(Limbs& limbs);

  void take(double term, bool out);

  Limbs limbs_{};
  std::uint32_t terms_since_carry_ = 0;
  std::int64_t nans_ = 0;
  std::int64_t positive_infinities_ = 0;
  std::int64_t negative_infinities_ = 0;
};

}  // namespace quorvel::utils
