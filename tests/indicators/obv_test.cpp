#include "indicators/obv.hpp"

#include <optional>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::indicators {
namespace {

struct Step {
  double close;
  double volume;
  double obv;
  std::optional<double> ma;
};

struct ObvCase {
  const char* name;
  std::size_t period;
  std::vector<Step> steps;
};

class ObvCalculatorTest : public ::testing::TestWithParam<ObvCase> {};

TEST_P(ObvCalculatorTest, FollowsClosesAndAveragesTheWindow) {
  const ObvCase& c = GetParam();
  ObvCalculator calc(c.period);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    const ObvUpdate got = calc.update(s.close, s.volume);
    EXPECT_DOUBLE_EQ(got.obv, s.obv) << "update " << i;
    ASSERT_EQ(got.ma.has_value(), s.ma.has_value()) << "update " << i;
    if (s.ma) {
      EXPECT_NEAR(*got.ma, *s.ma, 1e-12) << "update " << i;
    }
  }
}

const std::optional<double> kNone;

INSTANTIATE_TEST_SUITE_P(
    Cases, ObvCalculatorTest,
    ::testing::Values(
        ObvCase{"up_equal_down",
                3,
                {{10, 5, 0, kNone}, {11, 5, 5, kNone}, {11, 5, 5, 10.0 / 3}, {9, 5, 0, 10.0 / 3}}},
        // The first update never moves the OBV, whatever its volume.
        ObvCase{"first_update_ignores_volume", 1, {{10, 1000, 0, 0.0}, {9, 2, -2, -2.0}, {12, 3, 1, 1.0}}},
        ObvCase{"period_zero_never_averages",
                0,
                {{1, 1, 0, kNone}, {2, 1, 1, kNone}, {3, 1, 2, kNone}, {4, 1, 3, kNone}, {5, 1, 4, kNone}}},
        // The window slides: the oldest value leaves the average.
        ObvCase{"window_slides",
                2,
                {{1, 4, 0, kNone}, {2, 4, 4, 2.0}, {3, 4, 8, 6.0}, {2, 1, 7, 7.5}, {2, 9, 7, 7.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::indicators
