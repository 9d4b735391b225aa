#include "utils/console_line.hpp"

#include <cstdio>

namespace quorvel::utils {

void print_console_line(std::string_view line) {
  flockfile(stdout);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

}  // namespace quorvel::utils
