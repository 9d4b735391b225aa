#pragma once

#include <string_view>

namespace quorvel::database {

// A few start-up and balance messages go to standard output, not to the log.
void print_stdout_line(std::string_view text);

}  // namespace quorvel::database
