#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "shell/core.hpp"

namespace quorvel::shell {

// The window event loop when there are no native windows: tasks run in order
// on the thread that calls run().
class QueueLoop final : public EventLoop {
 public:
  void post(std::function<void()> task) override;
  void run() override;
  void quit() override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
};

// Windows that exist only as pages in a browser: each operation becomes a
// control message to the pages of that label, and succeeds with none open.
class PageWindows final : public WindowBackend {
 public:
  explicit PageWindows(Core& core) : core_(core) {}
  void apply(const std::string& label, WindowOp op) override;

 private:
  Core& core_;
};

}  // namespace quorvel::shell
