/*
 * Both printers share a helper that holds the stdio stream's lock from text to flush; writing by
 * length lets embedded zero bytes through.
 */
#include "utils/console_line.hpp"

#include <cstdio>

namespace quorvel::utils {
namespace {

void write_line(std::FILE* stream, std::string_view line) {
  flockfile(stream);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  funlockfile(stream);
}

}  // namespace

void print_console_line(std::string_view line) { write_line(stdout, line); }

void print_error_line(std::string_view line) { write_line(stderr, line); }

}  // namespace quorvel::utils
