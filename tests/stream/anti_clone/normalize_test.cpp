/*
 * Checks the normalisation behind the clone key: texts are lowercased and reduced to letters and
 * digits of any script, and a warning is logged when a text with visible content leaves nothing.
 */
#include "stream/anti_clone/normalize.hpp"

#include <gmock/gmock.h>

#include "support/log_capture.hpp"

namespace quorvel::stream::anti_clone {
namespace {

struct NormalizeCase {
  std::string input;
  std::string normalized;
  bool warns;
};

void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class NormalizeTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTest, KeepsLowerCaseLettersAndDigits) {
  const auto& c = GetParam();
  quorvel::testing::LogCapture log;
  EXPECT_EQ(normalize_token_name(c.input), c.normalized);
  EXPECT_EQ(log.count("Normalization resulted in empty string"), c.warns ? 1u : 0u);
}

// Lowercasing follows Unicode and depends on position, as the two Greek cases show, and the sharp
// s stays a single letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTest,
    ::testing::Values(NormalizeCase{"Pepe Coin", "pepecoin", false},
                      NormalizeCase{"  PEPE-COIN!  ", "pepecoin", false},
                      NormalizeCase{"pepe.coin", "pepecoin", false},
                      NormalizeCase{"$WIF", "wif", false},
                      NormalizeCase{"\xe3\x80\x80Tab\tCoin\xc2\xa0", "tabcoin", false},
                      NormalizeCase{"ΟΔΟΣ", "οδος", false},  // capital sigma at the end: final form
                      NormalizeCase{"ΣΟΦΙΑ", "σοφια", false},
                      NormalizeCase{"Straße", "straße", false},
                      NormalizeCase{"Ⅻ ½ ١٢٣", "ⅻ½١٢٣", false},  // letter, other and decimal numbers
                      NormalizeCase{"Unknown", "unknown", false},
                      NormalizeCase{"???", "", true},
                      NormalizeCase{"🐸🚀", "", true},
                      NormalizeCase{"", "", false},
                      NormalizeCase{" \t ", "", false}));

TEST(NormalizeWarning, NamesTheInputEscapedWithItsByteLength) {
  quorvel::testing::LogCapture log;
  EXPECT_EQ(normalize_token_name("🐸\n!"), "");
  // The length counts UTF-8 bytes and not characters: four for the frog, one for the line feed and
  // one for the exclamation mark. The line feed is escaped, so the entry stays on one line.
  EXPECT_TRUE(log.contains("⚠️ [ANTI-CLONE] Normalization resulted in empty string for input: '🐸\\n!' (len: 6)"));
  EXPECT_TRUE(log.contains("quorvel_v2_lib::anti_clone_filter"));
}

}  // namespace
}  // namespace quorvel::stream::anti_clone
