// Standard output sent nowhere for a scope: the buy path prints a line for
// every refusal and every check, which would drown a benchmark's figures.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace quorvel::bench {

class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(1)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

}  // namespace quorvel::bench
