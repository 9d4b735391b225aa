#pragma once

#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace quorvel::runtime {

// The coroutine type of every asynchronous operation.
template <class T = void>
using Task = boost::asio::awaitable<T>;

namespace detail {
// Awaits `task` and keeps its value in `out`, which must outlive the await.
template <class T>
Task<void> store_into(std::optional<T>& out, Task<T> task) {
  out.emplace(co_await std::move(task));
}
}  // namespace detail

}  // namespace quorvel::runtime
