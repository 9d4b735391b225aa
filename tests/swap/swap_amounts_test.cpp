#include "swap/swap_amounts.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "support/log_capture.hpp"

namespace quorvel::swap {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::string> warnings(const quorvel::testing::LogCapture& log) {
  std::vector<std::string> out;
  for (const std::string& line : log.lines()) {
    if (line.find("[JUPITER-SIM]") != std::string::npos) out.push_back(line);
  }
  return out;
}

TEST(ClampSlippageBps, HoldsToOneHundredPerCent) {
  struct Case {
    std::uint32_t bps;
    std::uint16_t clamped;
    const char* warning;  // empty: none
  };
  const Case cases[] = {{0, 0, ""},
                        {50, 50, ""},
                        {10000, 10000, ""},
                        {10001, 10000, "Slippage BPS 10001 exceeds 100%, clamping to 10000"},
                        {65535, 10000, "Slippage BPS 65535 exceeds 100%, clamping to 10000"},
                        {65536, 10000, "Slippage BPS 65536 exceeds u16 max, clamping to 10000"},
                        {70000, 10000, "Slippage BPS 70000 exceeds u16 max, clamping to 10000"}};
  for (const Case& c : cases) {
    quorvel::testing::LogCapture log;
    EXPECT_EQ(clamp_slippage_bps(c.bps), c.clamped) << c.bps;
    if (*c.warning == '\0') {
      EXPECT_THAT(warnings(log), IsEmpty()) << c.bps;
    } else {
      EXPECT_THAT(warnings(log), ElementsAre(HasSubstr(std::string("⚠️ [JUPITER-SIM] ") + c.warning))) << c.bps;
    }
  }
}

TEST(AmountToBaseUnits, RoundsHalvesAwayAndRefusesWhatDoesNotFit) {
  struct Case {
    double amount;
    std::uint8_t decimals;
    std::optional<std::uint64_t> units;  // else `error`
    const char* error;
  };
  const Case cases[] = {
      {2.5, 6, 2'500'000, ""},
      {0.0000025, 6, 3, ""},  // 2.5 base units, away from zero
      {0.0000024, 6, 2, ""},
      {2.5, 0, 3, ""},
      {0.0, 9, 0, ""},
      {18446744073709551616.0, 0, std::numeric_limits<std::uint64_t>::max(), ""},
      {std::nan(""), 9, 0, ""},
      {-1.0, 9, std::nullopt, "Amount cannot be negative"},
      {-0.0, 9, std::nullopt, "Amount cannot be negative"},
      {1e12, 9, std::nullopt, "Amount 1000000000000 exceeds maximum representable base units"},
      {std::numeric_limits<double>::infinity(), 0, std::nullopt, "Amount inf exceeds maximum representable base units"},
      {1.0, 60, std::nullopt, "Amount 1 exceeds maximum representable base units"},
  };
  for (const Case& c : cases) {
    const runtime::Result<std::uint64_t> units = amount_to_base_units(c.amount, c.decimals);
    if (c.units) {
      ASSERT_TRUE(units.ok()) << c.amount << ": " << units.error();
      EXPECT_EQ(*units, *c.units) << c.amount;
    } else {
      ASSERT_FALSE(units.ok()) << c.amount;
      EXPECT_EQ(units.error(), c.error);
    }
  }
}

TEST(ParseOutputAmount, ReadsBaseUnitsThenFallsBackToANumber) {
  struct Case {
    const char* text;
    std::uint8_t decimals;
    double value;
    std::vector<const char*> warnings;
  };
  const char* const kIntegerFailed = "Failed to parse integer amount";
  const char* const kFloatFailed = "Failed to parse float amount";
  const std::vector<Case> cases = {
      {"1234567", 6, 1.234567, {}},
      {" 1234567 ", 6, 1.234567, {}},
      {"+42", 0, 42, {}},
      {"12.5", 6, 12.5, {}},
      {"2500000000", 9, 2.5, {}},
      {"-42", 6, -42, {kIntegerFailed}},
      // Beyond 128 bits: read as a number, undivided.
      {"340282366920938463463374607431768211456", 6, 340282366920938463463374607431768211456.0, {kIntegerFailed}},
      {"abc", 6, 0, {kIntegerFailed, kFloatFailed}},
      {"+", 6, 0, {kIntegerFailed, kFloatFailed}},
      {"1.2.3", 6, 0, {kFloatFailed}},
      {"", 6, 0, {}},
      {"   ", 6, 0, {}},
  };
  for (const Case& c : cases) {
    quorvel::testing::LogCapture log;
    EXPECT_DOUBLE_EQ(parse_output_amount(c.text, c.decimals), c.value) << c.text;
    const std::vector<std::string> lines = warnings(log);
    ASSERT_EQ(lines.size(), c.warnings.size()) << c.text;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], HasSubstr(c.warnings[i])) << c.text;
  }
  quorvel::testing::LogCapture log;
  parse_output_amount(" -42 ", 6);
  EXPECT_THAT(warnings(log),
              ElementsAre(HasSubstr("⚠️ [JUPITER-SIM] Failed to parse integer amount '-42' (invalid digit found in "
                                    "string), falling back to float parser")));
}

}  // namespace
}  // namespace quorvel::swap
