#include "runtime/first_of.hpp"

#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>

namespace asio = boost::asio;

namespace quorvel::runtime {

Task<std::size_t> first_of(std::vector<Task<void>> waits) {
  auto ex = co_await asio::this_coro::executor;
  using Spawned = decltype(asio::co_spawn(ex, std::declval<Task<void>>(), asio::deferred));
  std::vector<Spawned> spawned;
  spawned.reserve(waits.size());
  for (auto& wait : waits) spawned.push_back(asio::co_spawn(ex, std::move(wait), asio::deferred));
  auto [order, errors] = co_await asio::experimental::make_parallel_group(std::move(spawned))
                             .async_wait(asio::experimental::wait_for_one(), asio::deferred);
  const std::size_t first = order.front();
  if (errors[first]) std::rethrow_exception(errors[first]);
  co_return first;
}

}  // namespace quorvel::runtime
