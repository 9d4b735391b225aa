#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::utils {

// Outside text made safe for one log or console line: control characters
// (C0, DEL, C1), line and paragraph separators, zero-width and direction
// marks are written as escapes ("\n", "\r", "\t", "\u{1b}"), bytes that are
// not UTF-8 as "\x{ff}"; everything else is kept.
std::string printable(std::string_view text);

// The debug form of an optional text: Some("...") with quotation marks and
// backslashes escaped as well, or None.
std::string debug_optional(const std::optional<std::string>& text);

// The first eight characters of an address, or the whole when it is shorter,
// as printable text.
std::string short_address(std::string_view address);

}  // namespace quorvel::utils
