#include <cstdio>
#include <cstdlib>

#include "app/run.hpp"

// The process ends as soon as the window loop has: tasks still running on
// other threads are not waited for.
int main(int argc, char** argv) {
  const int code = quorvel::app::run(argc, argv);
  std::fflush(nullptr);
  std::_Exit(code);
}
