/*
 * Checks how outside text is made fit for a single log line. Line breaks, terminal escapes,
 * direction overrides and broken UTF-8 come out as visible escapes, while ordinary letters and
 * emoji stay. One table feeds both printable and debug_optional, and short_address is checked for
 * cutting as well as escaping.
 */
#include "utils/log_text.hpp"

#include <gmock/gmock.h>

namespace quorvel::utils {
namespace {

struct EscapeCase {
  std::string input;
  std::string plain;
  std::string debug;
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class LogTextTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LogTextTest, EscapesWhatCouldBreakALine) {
  const auto& c = GetParam();
  EXPECT_EQ(printable(c.input), c.plain);
  // The two differ on quotes and backslashes: printable leaves them, while the debug form escapes
  // them because it puts quotes around the text.
  EXPECT_EQ(debug_optional(c.input), c.debug);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogTextTest,
    ::testing::Values(EscapeCase{"Pepe Coin", "Pepe Coin", "Some(\"Pepe Coin\")"},
                      EscapeCase{"", "", "Some(\"\")"},
                      EscapeCase{"a\nb", "a\\nb", "Some(\"a\\nb\")"},
                      EscapeCase{"a\r\nINFO fake line", "a\\r\\nINFO fake line", "Some(\"a\\r\\nINFO fake line\")"},
                      EscapeCase{"\x1b[31mred\x1b[0m", "\\u{1b}[31mred\\u{1b}[0m", "Some(\"\\u{1b}[31mred\\u{1b}[0m\")"},
                      EscapeCase{"tab\there", "tab\\there", "Some(\"tab\\there\")"},
                      EscapeCase{std::string("nul\0x", 5), "nul\\0x", "Some(\"nul\\0x\")"},
                      EscapeCase{"del\x7f", "del\\u{7f}", "Some(\"del\\u{7f}\")"},
                      EscapeCase{"c1\xc2\x85", "c1\\u{85}", "Some(\"c1\\u{85}\")"},
                      EscapeCase{"rtl\xe2\x80\xaeoverride", "rtl\\u{202e}override", "Some(\"rtl\\u{202e}override\")"},
                      EscapeCase{"sep\xe2\x80\xa8", "sep\\u{2028}", "Some(\"sep\\u{2028}\")"},
                      EscapeCase{"say \"hi\" \\o/", "say \"hi\" \\o/", "Some(\"say \\\"hi\\\" \\\\o/\")"},
                      EscapeCase{"🐸 Ünïcödé", "🐸 Ünïcödé", "Some(\"🐸 Ünïcödé\")"},
                      EscapeCase{"cut\xe2\x82", "cut\\x{e2}\\x{82}", "Some(\"cut\\x{e2}\\x{82}\")"},
                      EscapeCase{"bad\xff\xfe", "bad\\x{ff}\\x{fe}", "Some(\"bad\\x{ff}\\x{fe}\")"}));

TEST(DebugOptional, AbsentIsNone) { EXPECT_EQ(debug_optional(std::nullopt), "None"); }

// Characters are counted as code points and before escaping. Nine é are cut to eight, which is 16
// bytes, and in "ab\ncdefghij" the newline counts as one although it is written as two.
TEST(ShortAddress, FirstEightCharacters) {
  EXPECT_EQ(short_address("7GCihgDB8fe6KNjn2MYtkzZcRjQy3t9GHdC8uHYmW2hr"), "7GCihgDB");
  EXPECT_EQ(short_address("abc"), "abc");
  EXPECT_EQ(short_address(""), "");
  EXPECT_EQ(short_address("ééééééééé"), "éééééééé");
  EXPECT_EQ(short_address("ab\ncdefghij"), "ab\\ncdefg");
}

}  // namespace
}  // namespace quorvel::utils
