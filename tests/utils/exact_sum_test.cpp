#include "utils/exact_sum.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::utils {
namespace {

constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kTiniest = std::numeric_limits<double>::denorm_min();

double sum_of(const std::vector<double>& terms) {
  ExactSum sum;
  for (const double term : terms) sum.add(term);
  return sum.value();
}

// The same double, telling -0 from 0 and any NaN for any NaN.
void expect_same(double value, double expected) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(value)) << value;
    return;
  }
  EXPECT_EQ(value, expected);
  EXPECT_EQ(std::signbit(value), std::signbit(expected)) << value;
}

// The exact sum rounded once, to nearest and halves to even, where adding in
// order rounds at every step.
TEST(ExactSum, IsTheExactSumRoundedOnce) {
  const double half_ulp = std::ldexp(1.0, -53);  // of 1
  struct Case {
    std::vector<double> terms;
    double expected;
  };
  const Case cases[] = {
      {{}, 0.0},
      {{-0.0}, 0.0},
      {{0.5, -0.5}, 0.0},
      {{1e100, 1.0, -1e100}, 1.0},
      {{std::ldexp(1.0, 53), 1.0, 1.0}, std::ldexp(1.0, 53) + 2.0},
      {{1.0, half_ulp}, 1.0},                                        // a half, to even below
      {{1.0 + 2 * half_ulp, half_ulp}, 1.0 + 4 * half_ulp},          // a half, to even above
      {{1.0, half_ulp, std::ldexp(1.0, -106)}, 1.0 + 2 * half_ulp},  // past a half, far below
      {{1.0, half_ulp, std::ldexp(1.0, -70)}, 1.0 + 2 * half_ulp},   // past a half, just below
      {{-1.0, -half_ulp, -std::ldexp(1.0, -106)}, -1.0 - 2 * half_ulp},
      {{kTiniest, kTiniest, -3 * kTiniest}, -kTiniest},
      {{kLargest, kLargest, -kLargest}, kLargest},
      {{kLargest, kLargest}, kInfinity},
      {{-kLargest, -kLargest}, -kInfinity},
      {{kInfinity, 1.0}, kInfinity},
      {{-kInfinity, 1.0, -kInfinity}, -kInfinity},
      {{kInfinity, -kInfinity}, kQuietNaN},
      {{kQuietNaN, 1.0}, kQuietNaN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.terms));
    expect_same(sum_of(c.terms), c.expected);
  }
}

// Of two terms it is their IEEE sum begun at 0, whatever their sizes and signs.
TEST(ExactSum, OfTwoTermsIsTheirSum) {
  const std::vector<double> terms = {0.1,  0.2,       -0.3,    1e-310,   -2.5e-320,    3e300,     -7e299, 1.0 / 3.0,
                                     1e16, -1e16 + 1, 123.456, kTiniest, kLargest / 3, -kLargest, 0.0,    -0.0};
  for (const double a : terms) {
    for (const double b : terms) {
      SCOPED_TRACE(::testing::Message() << a << " + " << b);
      expect_same(sum_of({a, b}), 0.0 + a + b);
    }
  }
}

// Terms of any size in any order, or added and taken out again, leave the
// same value; so do more terms than a limb holds before it carries.
TEST(ExactSum, DoesNotDependOnOrderOrOnTermsTakenOut) {
  std::vector<double> terms;
  double x = 0.7;
  for (int i = 0; i < 400; ++i) {
    x = std::fmod(x * 9.73 + 0.31, 1.0);
    terms.push_back(std::ldexp(x - 0.5, (i * 37) % 120 - 60));
  }
  ExactSum forward, backward, taken_out;
  for (const double term : terms) forward.add(term);
  for (auto it = terms.rbegin(); it != terms.rend(); ++it) backward.add(*it);
  for (const double term : terms) taken_out.add(term * 1e6);
  for (const double term : {kInfinity, -kInfinity, kQuietNaN}) taken_out.add(term);
  for (const double term : terms) taken_out.add(term);
  for (const double term : terms) taken_out.remove(term * 1e6);
  for (const double term : {kInfinity, -kInfinity, kQuietNaN}) taken_out.remove(term);
  expect_same(backward.value(), forward.value());
  expect_same(taken_out.value(), forward.value());

  const double large = std::ldexp(1.0, 970);
  ExactSum many;
  for (int i = 0; i < 3'000'000; ++i) many.add(i % 3 == 2 ? large : -large);
  expect_same(many.value(), -1'000'000 * large);
}

}  // namespace
}  // namespace quorvel::utils
