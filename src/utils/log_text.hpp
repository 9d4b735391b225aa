#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::utils {

// Outside text made safe for one log or console line: control characters
// (C0, DEL, C1), line and paragraph separators, zero-width and direction
// marks are written as escapes ("\n", "\r", "\t", "\u{1b}"), bytes that are
// not UTF-8 as "\x{ff}"; everything else is kept.
std::string printable(std::string_view text);

// Values in the notation of a debugging print, which some error texts and
// diagnostic lines use: "text" quoted with quotation marks and backslashes
// escaped as well, Some("x") or None, and ["a", "b"] lists.
std::string debug_quoted(std::string_view text);
std::string debug_optional(const std::optional<std::string>& text);
std::string debug_list(const std::vector<std::string>& texts);

// The first `count` characters of a text, or the whole when it is shorter,
// as printable text.
std::string first_characters(std::string_view text, std::size_t count);

// The first eight characters of an address, or the whole when it is shorter,
// as printable text.
std::string short_address(std::string_view address);

}  // namespace quorvel::utils
