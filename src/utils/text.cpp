/*
 * Provides byte-level text helpers built around one strict UTF-8 decoder. decode_utf8 answers 0
 * for anything ill-formed, and trimming, validation and code point cutting step through the text
 * by the length it returns. lossy_utf8 scans on its own because it needs to know how much of a
 * broken sequence was still acceptable. Case handling touches ASCII letters only, so multi-byte
 * characters pass through unchanged.
 */
#include "utils/text.hpp"

#include <algorithm>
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
  // decode_utf8 only reads forward, so tails of 1 to 4 bytes are tried until one decodes over its
  // full length. For a text ending in U+3000 the tails of 1 and 2 bytes start with a continuation
  // byte and fail, and the tail of 3 matches.
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    char32_t c;
    std::string_view tail = s.substr(s.size() - len);
    if (decode_utf8(tail, c) == len) return is_white_space(c) ? len : 0;
  }
  return 0;
}

// ASCII whatever the locale, and without std::tolower's call per byte.
unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c; }

bool same_ignoring_ascii_case(unsigned char x, unsigned char y) { return ascii_lower(x) == ascii_lower(y); }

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
  // Smallest code point that needs this length; a lower result is an overlong form, such as C0 80
  // for U+0000.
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
    // An ill-formed byte stops the trimming just as a visible character does, and so does an empty
    // text, where c is never set.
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
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_ignoring_ascii_case);
}

bool contains_ignoring_ascii_case(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(), same_ignoring_ascii_case) != text.end();
}

std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    // Range allowed for the second byte. The narrower bounds after E0 and F0 exclude overlong
    // forms, after ED surrogates, and after F4 values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t valid = length == 0 ? 0 : 1;
    while (valid > 0 && valid < length && i + valid < size) {
      const auto next = static_cast<unsigned char>(bytes[i + valid]);
      const unsigned char lo = valid == 1 ? low : 0x80;
      const unsigned char hi = valid == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      ++valid;
    }
    if (length > 0 && valid == length) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // After a usable lead byte, the byte that broke the sequence is read again, as it may start
      // a character: E2 82 41 gives one U+FFFD for the first two bytes, then A.
      i += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (; count > 0 && at < text.size(); --count) {
    char32_t code = 0;
    const std::size_t length = decode_utf8(text.substr(at), code);
    at += length == 0 ? 1 : length;
  }
  return text.substr(0, at);
}

}  // namespace quorvel::utils
