/*
 * Writes one line to standard output and flushes it at once.
 */
#include "database/stdout_line.hpp"

#include <cstdio>

namespace quorvel::database {

void print_stdout_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace quorvel::database
