#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "runtime/task.hpp"

namespace quorvel::runtime {

namespace detail {
Task<void> join_all(std::vector<Task<void>> tasks);
}

// Runs `tasks` at the same time and returns their values in the order given,
// once all have ended. Cancelling the caller (with_timeout around it)
// cancels every task still running. When tasks throw, the first exception in
// the given order is rethrown after all have ended.
template <class T>
Task<std::vector<T>> join_all(std::vector<Task<T>> tasks) {
  std::vector<std::optional<T>> slots(tasks.size());
  std::vector<Task<void>> stored;
  stored.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) stored.push_back(detail::store_into<T>(slots[i], std::move(tasks[i])));
  co_await detail::join_all(std::move(stored));
  std::vector<T> values;
  values.reserve(slots.size());
  for (auto& slot : slots) values.push_back(std::move(*slot));
  co_return values;
}

// The same for tasks without a value.
inline Task<void> join_all(std::vector<Task<void>> tasks) { return detail::join_all(std::move(tasks)); }

}  // namespace quorvel::runtime
