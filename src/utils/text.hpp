#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::utils {

// Removes leading and trailing Unicode white space (ASCII blanks, tabs, CR, LF,
// NBSP, the U+2000 blanks, ...). Bytes that are not white space are kept as they
// are, valid UTF-8 or not.
std::string_view trim(std::string_view text);

// Length of the well-formed UTF-8 sequence at the start of `text`, with its
// code point in `code`; 0 when the bytes there are not one (or `text` is empty).
std::size_t decode_utf8(std::string_view text, char32_t& code);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Equal bytes, ASCII letters compared without their case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace quorvel::utils
