/*
 * Comparators for sorting; the one on doubles ranks NaN after every number.
 */
#include "utils/number_orderings.hpp"

#include <cmath>

namespace quorvel::utils {

bool greater_first(double a, double b) {
  if (std::isnan(b)) return !std::isnan(a);
  return a > b;
}

bool times_ascending(std::int64_t a, std::int64_t b) { return a < b; }

}  // namespace quorvel::utils
