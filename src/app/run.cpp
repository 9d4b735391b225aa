#include "app/run.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace quorvel::app {

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      std::puts("Usage: quorvel [--serve] [--port N]");
      return 0;
    }
  }
  return 0;
}

}  // namespace quorvel::app
