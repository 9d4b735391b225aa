/*
 * Makes text fit for a single log line by decoding it as UTF-8 and escaping what could break or
 * disguise the line. printable() and the debug functions share append_escaped(), differing in
 * whether quotation marks and backslashes are escaped too. The functions that shorten a text cut
 * it first and escape afterwards.
 */
#include "utils/log_text.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include <fmt/format.h>

namespace quorvel::utils {
namespace {

bool needs_escape(UChar32 c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Appends `text` with every character that could break or disguise a line
// escaped; `quoted` also escapes quotation marks and backslashes.
void append_escaped(std::string& out, std::string_view text, bool quoted) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    // Moves i past one character, or past an ill-formed sequence, for which c is negative.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      // Each byte of the ill-formed sequence is written on its own, so its exact content can still
      // be read.
      for (std::int32_t b = start; b < i; ++b) out += fmt::format("\\x{{{:02x}}}", bytes[b]);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0) {
      out += "\\0";
    } else if (needs_escape(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else if (quoted && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      // Copies the original bytes from start up to i, which keeps a multi-byte character whole.
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, false);
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text, true);
  out += '"';
  return out;
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

std::string debug_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_quoted(texts[i]);
  }
  return out + "]";
}

std::string first_characters(std::string_view text, std::size_t count) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t end = 0;
  // Steps by whole characters, so the cut never splits a valid one. The count applies before
  // escaping: one line feed counts as one but prints as two characters.
  for (std::size_t n = 0; n < count && end < length; ++n) U8_FWD_1(bytes, end, length);
  return printable(text.substr(0, static_cast<std::size_t>(end)));
}

std::string short_address(std::string_view address) { return first_characters(address, 8); }

}  // namespace quorvel::utils
