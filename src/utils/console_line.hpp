#pragma once

#include <string_view>

namespace quorvel::utils {

// Writes one line to standard output, never to the log, whole: lines printed
// from several threads do not run into each other.
void print_console_line(std::string_view line);

// The same on standard error, for alarms.
void print_error_line(std::string_view line);

}  // namespace quorvel::utils
