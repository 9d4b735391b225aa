#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/completion.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::runtime {

namespace detail {

template <class T>
struct ValueSlot {
  std::optional<T> value;
};
template <>
struct ValueSlot<void> {};

// What a spawned task and its handle share.
class TaskCore : public std::enable_shared_from_this<TaskCore> {
 public:
  struct Control;  // its strand and cancellation signal

  TaskCore();
  virtual ~TaskCore();
  TaskCore(const TaskCore&) = delete;
  TaskCore& operator=(const TaskCore&) = delete;

  Completion done;
  std::exception_ptr error;  // written before `done` is set
  std::atomic<bool> abort_requested{false};
  std::unique_ptr<Control> control;
};

template <class T>
struct TaskState : TaskCore, ValueSlot<T> {};

// Starts `body` on a strand of its own. A failure is logged when `log_failure`.
void launch(const std::shared_ptr<TaskCore>& core, Task<void> body, bool log_failure);
void request_abort(TaskCore& core);
// "task was cancelled" after abort(), else "task failed: " and the exception's text.
std::string join_error(const TaskCore& core);

template <class T>
std::shared_ptr<TaskState<T>> start(Task<T> task, bool log_failure) {
  auto state = std::make_shared<TaskState<T>>();
  if constexpr (std::is_void_v<T>) {
    launch(state, std::move(task), log_failure);
  } else {
    launch(state, store_into<T>(state->value, std::move(task)), log_failure);
  }
  return state;
}

}  // namespace detail

// Handle of a spawned task. Dropping it leaves the task running.
template <class T>
class JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  bool is_finished() const { return state_->done.is_set(); }
  // Asks the task to stop at its next await; returns at once.
  void abort() { detail::request_abort(*state_); }
  // The task's value, or "task was cancelled" / "task failed: ..." text.
  Task<Result<T>> join() {
    co_await state_->done.wait();
    if (state_->error) co_return Result<T>::failure(detail::join_error(*state_));
    if constexpr (std::is_void_v<T>) {
      co_return Status{};
    } else {
      co_return std::move(*state_->value);
    }
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// Runs `task` detached on the runtime; an exception it ends with is logged.
// Callable from any thread while the runtime runs.
template <class T>
JoinHandle<T> spawn(Task<T> task) {
  return JoinHandle<T>(detail::start(std::move(task), true));
}

}  // namespace quorvel::runtime
