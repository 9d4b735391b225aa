#pragma once

#include <string_view>
#include <vector>

namespace quorvel::stream::anti_clone {

// The words of `text`: the pieces between characters of the Unicode
// White_Space property (U+0085 and U+3000 among them, not U+200B), empty
// pieces dropped.
std::vector<std::string_view> white_space_words(std::string_view text);

}  // namespace quorvel::stream::anti_clone
