#include "runtime/join.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>

namespace asio = boost::asio;

namespace quorvel::runtime::detail {

Task<void> join_all(std::vector<Task<void>> tasks) {
  if (tasks.empty()) co_return;
  auto ex = co_await asio::this_coro::executor;
  using Spawned = decltype(asio::co_spawn(ex, Task<void>{}, asio::deferred));
  std::vector<Spawned> ops;
  ops.reserve(tasks.size());
  for (auto& task : tasks) ops.push_back(asio::co_spawn(ex, std::move(task), asio::deferred));
  auto [order, errors] = co_await asio::experimental::make_parallel_group(std::move(ops))
                             .async_wait(asio::experimental::wait_for_all(), asio::deferred);
  (void)order;
  for (auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace quorvel::runtime::detail
