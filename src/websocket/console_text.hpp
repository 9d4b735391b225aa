#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// Texts from the token stream reach log and console lines only through these.
namespace quorvel::websocket {

// One line's worth of outside text: control characters (C0, DEL, C1) and the
// line and paragraph separators become escapes ("\n", "\r", "\t", "\u{1b}"),
// bytes that are not UTF-8 become "\x{ff}"; everything else is kept.
std::string printable(std::string_view text);

// The first eight characters of a mint or wallet address, or the whole when
// it is shorter, as printable text.
std::string short_address(std::string_view address);

// The shortest decimal text that reads back as `value`, never with an
// exponent and without a fraction for whole numbers: 1000000, 0.5, -3.25.
std::string plain_number(double value);

// The diagnostic form of a JSON value: String("a\"b"), Number(5),
// Number(0.5), Bool(false), Null, Array [Number(1), Null], Object {"k": Bool(true)}.
std::string diagnostic_form(const nlohmann::json& value);

// Writes one diagnostic line to standard output at once (never to the log).
void print_console_line(const std::string& line);

}  // namespace quorvel::websocket
