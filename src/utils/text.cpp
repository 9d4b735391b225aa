#include "utils/text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace quorvel::utils {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the white-space character that ends `s`, or 0.
std::size_t white_space_suffix(std::string_view s) {
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    char32_t c;
    std::string_view tail = s.substr(s.size() - len);
    if (decode_utf8(tail, c) == len) return is_white_space(c) ? len : 0;
  }
  return 0;
}

}  // namespace

std::size_t decode_utf8(std::string_view s, char32_t& out) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<std::uint8_t>(s[0]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return len;
}

std::string_view trim(std::string_view text) {
  for (;;) {
    char32_t c;
    std::size_t len = decode_utf8(text, c);
    if (len == 0 || !is_white_space(c)) break;
    text.remove_prefix(len);
  }
  while (std::size_t len = white_space_suffix(text)) text.remove_suffix(len);
  return text;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    char32_t c;
    std::size_t len = decode_utf8(text, c);
    if (len == 0) return false;
    text.remove_prefix(len);
  }
  return true;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace quorvel::utils
