#include "utils/text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace quorvel::utils {
namespace {

TEST(Trim, UnicodeWhiteSpaceOnBothEnds) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n\v\fa\r\n", "a"},
      {"\xC2\xA0x\xC2\xA0", "x"},                    // no-break space
      {"\xE3\x80\x80x\xE2\x80\xA8", "x"},            // ideographic space, line separator
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is no white space
      {"\xC2\x85x", "x"},                            // next line
      {"\xFF x \xA0", "\xFF x \xA0"},                // stray bytes stay
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(AsciiCase, OnlyLettersMatchTheirOtherCase) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"BUY", "buy", true},
      {"Sell", "sELL", true},
      {"buy", "buys", false},
      {"@", "`", false},          // a bit apart, as A and a are, but no letters
      {"[", "{", false},
      {"\xC4", "\xE4", false},    // Latin-1 capital and small A with diaeresis stay bytes
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(contains_ignoring_ascii_case(std::string("x") + std::string(c.a) + "y", c.b), c.equal)
        << c.a << " / " << c.b;
  }
}

TEST(Utf8, WellFormedness) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x80", true},  // é € 🚀
      {"\xC0\x80", false},                            // overlong NUL
      {"\xE0\x80\xAF", false},                        // overlong "/"
      {"\xED\xA0\x80", false},                        // surrogate
      {"\xF4\x90\x80\x80", false},                    // above U+10FFFF
      {"\xE2\x82", false},                            // cut short
      {"\x80", false},                                // lone continuation
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, FirstCodePointsNeverSplitOne) {
  struct Case {
    std::string_view text;
    std::size_t count;
    std::string_view expected;
  };
  const Case cases[] = {
      {"So11111111111111111111111111111111111111112", 12, "So1111111111"},
      {"short", 12, "short"},
      {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},
      {"\xFF\xFE" "ab", 3, "\xFF\xFE" "a"},
      {"", 4, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(first_code_points(c.text, c.count), c.expected) << c.text;
}

}  // namespace
}  // namespace quorvel::utils
