#include "shell/serve_windows.hpp"

namespace quorvel::shell {

void QueueLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void QueueLoop::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
      if (quit_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void QueueLoop::quit() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    dropped.swap(tasks_);
  }
  wake_.notify_all();
}

void PageWindows::apply(const std::string& label, WindowOp op) {
  core_.hub().send_window_control(label, window_op_name(op));
  if (op == WindowOp::Close) core_.window_destroyed(label);
}

}  // namespace quorvel::shell
