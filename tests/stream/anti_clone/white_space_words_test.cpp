#include "stream/anti_clone/white_space_words.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace quorvel::stream::anti_clone {
namespace {

TEST(WhiteSpaceWordsTest, WordsBetweenWhiteSpace) {
  using Words = std::vector<std::string_view>;
  const std::vector<std::pair<std::string, Words>> cases = {
      {" one  two\tthree ", {"one", "two", "three"}},
      {"   ", {}},
      {"", {}},
      {"a\u0085b", {"a", "b"}},            // next line
      {"a\u00a0b\u3000c", {"a", "b", "c"}},  // no-break and ideographic space
      {"a\u2028b\u202fc\u205fd", {"a", "b", "c", "d"}},
      {"a\u200bb", {"a\u200bb"}},  // a zero-width space is no white space
      {"\xff bad", {"\xff", "bad"}},  // a broken byte stays in its word
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(white_space_words(text), words) << text;
}

}  // namespace
}  // namespace quorvel::stream::anti_clone
