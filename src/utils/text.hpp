// Small helpers that belong to no subsystem: text, numbers, JSON, bounded maps.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::utils {

// Removes leading and trailing Unicode white space (ASCII blanks, tabs, CR, LF,
// NBSP, the U+2000 blanks, ...). Bytes that are not white space are kept as they
// are, valid UTF-8 or not.
std::string_view trim(std::string_view text);

// Length of the well-formed UTF-8 sequence at the start of `text`, with its
// code point in `code`; 0 when the bytes there are not one (or `text` is empty).
std::size_t decode_utf8(std::string_view text, char32_t& code);

// The first `count` code points of `text`, so a cut never splits one; each
// byte that is not UTF-8 counts as one.
std::string_view first_code_points(std::string_view text, std::size_t count);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Equal bytes, ASCII letters compared without their case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
// Whether `part` occurs in `text`, ASCII letters compared without their case.
bool contains_ignoring_ascii_case(std::string_view text, std::string_view part);

// `text` with its ASCII letters in upper case; other bytes unchanged.
std::string ascii_upper(std::string text);

// `bytes` as UTF-8 text: each maximal ill-formed part becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace quorvel::utils
