#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

// The quorvel binary of this build, started as a child with its own
// environment and its standard output and error captured. A thread of its own
// reads both pipes all the time, so a chatty child never stalls on a full pipe
// while the test waits on something else.
class QuorvelProcess {
 public:
  QuorvelProcess(std::vector<std::string> args, std::vector<std::string> environment);
  ~QuorvelProcess();
  QuorvelProcess(const QuorvelProcess&) = delete;
  QuorvelProcess& operator=(const QuorvelProcess&) = delete;

  // The first line on standard output, or none within `wait`.
  std::optional<std::string> first_line(std::chrono::milliseconds wait = std::chrono::seconds(20));
  void signal(int signo) const;
  // The exit code (or 128 + signal), or none when it is still running after `wait`.
  std::optional<int> wait_exit(std::chrono::milliseconds wait = std::chrono::seconds(20));
  // True once standard output holds `text`, false after `wait` or when the child ended without it.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds wait = std::chrono::seconds(60));
  // Everything written to standard output and error so far (after exit: all of it).
  std::string out();
  std::string err();

  pid_t pid() const { return pid_; }

  static std::string binary();

 private:
  void read_pipes();
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable grown_;
  std::string out_;
  std::string err_;
  bool pipes_closed_ = false;
  bool stopping_ = false;
  std::optional<int> exit_;
  std::thread reader_;
};

// The port of a served binary's first line, "Quorvel UI: http://127.0.0.1:PORT/?token=...";
// none for any other line.
std::optional<std::uint16_t> served_port(const std::string& first_line);

}  // namespace quorvel::testing
