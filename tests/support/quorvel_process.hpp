#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

// The quorvel binary of this build, started as a child with its own
// environment and its standard output and error captured.
class QuorvelProcess {
 public:
  QuorvelProcess(std::vector<std::string> args, std::vector<std::string> environment);
  ~QuorvelProcess();

  // The first line on standard output, or none within `wait`.
  std::optional<std::string> first_line(std::chrono::milliseconds wait = std::chrono::seconds(20));
  void signal(int signo) const;
  // The exit code (or 128 + signal), or none when it is still running after `wait`.
  std::optional<int> wait_exit(std::chrono::milliseconds wait = std::chrono::seconds(20));
  // Everything written to standard output and error so far (after exit: all of it).
  std::string out();
  std::string err();

  static std::string binary();

 private:
  void drain(std::chrono::milliseconds wait);
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> exit_;
};

}  // namespace quorvel::testing
