#pragma once

#include <sys/types.h>

#include <string>

namespace quorvel::testing {

// A virtual X display of our own with a window manager on it, for the
// lifetime of the object; DISPLAY points at it meanwhile.
class XvfbSession {
 public:
  XvfbSession(int width = 1920, int height = 1080);
  ~XvfbSession();
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }

 private:
  pid_t server_ = -1;
  pid_t window_manager_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace quorvel::testing
