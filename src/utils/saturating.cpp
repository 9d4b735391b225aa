#include "utils/saturating.hpp"

#include <cmath>
#include <limits>

namespace quorvel::utils {

std::uint64_t saturating_u64(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  // 2^64 is the first double past the range.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace quorvel::utils
