#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quorvel::utils {

// Writes one line to standard output, never to the log, whole: lines printed
// from several threads do not run into each other.
void print_console_line(std::string_view line);

// The same for a formatted line.
template <class... A>
void print_console(fmt::format_string<A...> format, A&&... args) {
  print_console_line(fmt::format(format, std::forward<A>(args)...));
}

// As print_console_line, on standard error, for alarms.
void print_error_line(std::string_view line);

}  // namespace quorvel::utils
