#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace quorvel::testing {

// Collects every log line written while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // True when some line contains `needle`.
  bool contains(std::string_view needle) const;
  // Lines containing `needle`.
  std::size_t count(std::string_view needle) const;
  // The messages of the lines that module `target` wrote, without the indent
  // that the log file gives a message's continuation lines. Threads of other
  // modules (a pool worker starting or stopping) may write at any moment, so
  // a test that expects silence asks its own module.
  std::vector<std::string> messages(std::string_view target) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  logging::Level saved_level_;
};

}  // namespace quorvel::testing
