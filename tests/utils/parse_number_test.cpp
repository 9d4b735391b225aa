/*
 * Pins down which texts the number parsers accept. The integer tests share one table type and one
 * checking function, and they fix the exact error text as well as the value. The f64 tests have
 * tables of their own, as a refusal there carries no message.
 */
#include "utils/parse_number.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>

#include <gtest/gtest.h>

namespace quorvel::utils {
namespace {

constexpr const char* kEmpty = "cannot parse integer from empty string";
constexpr const char* kInvalid = "invalid digit found in string";
constexpr const char* kLarge = "number too large to fit in target type";
constexpr const char* kSmall = "number too small to fit in target type";

template <class T>
struct Case {
  // When error is set, value is not looked at, and the 0 in those rows is a filler.
  const char* text;
  T value;
  const char* error;  // null: parses to `value`
};

// T has to be named by the caller, since it cannot be deduced from nested braces. A failed ASSERT
// leaves this function, so the rows after it are not tried.
template <class T, class Parse>
void expect_cases(std::initializer_list<Case<T>> cases, Parse parse) {
  for (const auto& c : cases) {
    auto r = parse(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(r.value(), c.value) << c.text;
    }
  }
}

// The limits are tested on both sides: the largest value passes and one more is too large, the
// smallest passes and one less is too small. A sign without digits is invalid, not empty.
TEST(ParseI64, Cases) {
  expect_cases<std::int64_t>({
      {"7", 7, nullptr},
      {"+7", 7, nullptr},
      {"-5", -5, nullptr},
      {"007", 7, nullptr},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), nullptr},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), nullptr},
      {"9223372036854775808", 0, kLarge},
      {"99999999999999999999", 0, kLarge},
      {"-9223372036854775809", 0, kSmall},
      {"", 0, kEmpty},
      {"+", 0, kInvalid},
      {"-", 0, kInvalid},
      {"1e3", 0, kInvalid},
      {"7.0", 0, kInvalid},
      {" 7", 0, kInvalid},
      {"7 ", 0, kInvalid},
      {"+-7", 0, kInvalid},
      {"1_000", 0, kInvalid},
      {"\xD9\xA3", 0, kInvalid},  // Arabic-Indic three
  }, parse_i64);
}

TEST(ParseU64, Cases) {
  // A minus sign is an invalid digit here and not a number too small, and even "-0" is refused.
  expect_cases<std::uint64_t>({
      {"3", 3, nullptr},
      {"+3", 3, nullptr},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max(), nullptr},
      {"18446744073709551616", 0, kLarge},
      {"-1", 0, kInvalid},
      {"-0", 0, kInvalid},
      {"", 0, kEmpty},
      {"+", 0, kInvalid},
  }, parse_u64);
}

TEST(ParseF64, Accepted) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
  };
  // Overflow is no failure: 1e400 gives infinity and 1e-400 gives zero. 1e-310 is below the normal
  // range of a double but must keep its value.
  const Case cases[] = {
      {"1", 1.0},          {"0.00005", 0.00005}, {"+1.5", 1.5},      {"-2", -2.0},
      {".5", 0.5},         {"5.", 5.0},          {"1e3", 1000.0},    {"1E-2", 0.01},
      {"2.5e+1", 25.0},    {"inf", kInf},        {"-Infinity", -kInf}, {"+INF", kInf},
      {"1e400", kInf},     {"-1e400", -kInf},    {"1e-400", 0.0},    {"0.0000000001e-399", 0.0},
      {"1e-310", 1e-310},
  };
  for (const auto& c : cases) {
    auto r = parse_f64(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(*r, c.value) << c.text;
  }
  // Without an exponent the size comes from the digits alone, here 400 of them.
  EXPECT_EQ(parse_f64(std::string(400, '9')), kInf);
  EXPECT_EQ(parse_f64("0." + std::string(400, '0') + "1"), 0.0);
  ASSERT_TRUE(parse_f64("NaN").has_value());
  // NaN is unequal to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(*parse_f64("nan")));
}

TEST(ParseF64, Refused) {
  // The whole text has to be a number: spaces at either end, a cut exponent or a leftover tail
  // refuse it.
  for (const char* text : {"", "abc", ".", "e5", "1e", "1e+", " 1", "1 ", "1,5", "0x10", "--1", "+-1", "nan(1)", "1_0",
                           "infinit"}) {
    EXPECT_FALSE(parse_f64(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace quorvel::utils
