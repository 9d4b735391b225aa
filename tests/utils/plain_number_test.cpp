/*
 * Checks that doubles are written in full without an exponent, using the fewest digits that still
 * identify them, and that parse_f64 turns the finite ones back into the same double.
 */
#include "utils/plain_number.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>

#include "utils/parse_number.hpp"

namespace quorvel::utils {
namespace {

TEST(PlainNumber, ShortestPlainDecimal) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {10.0, "10"},
      {1000000, "1000000"},
      {793100000, "793100000"},
      {0.05, "0.05"},
      {0.5, "0.5"},
      {-3.25, "-3.25"},
      {0.0000001, "0.0000001"},
      {1.5e-10, "0.00000000015"},
      {1e21, "1000000000000000000000"},
      // Shortest digits padded with zeros, not the double's exact value.
      {1e23, "100000000000000000000000"},
      {18042070965945288.0, "18042070965945290"},
      {123456.789, "123456.789"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain_number(c.value), c.text) << c.text;
    if (std::isfinite(c.value)) {
      // For example, 18042070965945290 lies halfway between two doubles, and the tie goes to
      // 18042070965945288. The text check above covers the sign of -0, as -0.0 equals 0.0 here.
      EXPECT_EQ(utils::parse_f64(c.text), c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace quorvel::utils
