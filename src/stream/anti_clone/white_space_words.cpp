/*
 * Splits UTF-8 text at white space in one pass and returns views into the caller's buffer, which
 * must outlive them.
 */
#include "stream/anti_clone/white_space_words.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quorvel::stream::anti_clone {

std::vector<std::string_view> white_space_words(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t word_start = 0;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT has already moved `i` on and gives a negative value for ill-formed bytes, which stay
    // part of the word.
    if (c < 0 || !u_isUWhiteSpace(c)) continue;
    if (at > word_start) words.push_back(text.substr(word_start, at - word_start));
    word_start = i;
  }
  if (length > word_start) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace quorvel::stream::anti_clone
