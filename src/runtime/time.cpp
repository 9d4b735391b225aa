#include "runtime/time.hpp"

#include <array>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace quorvel::runtime {

Task<void> sleep_until(Clock::time_point deadline) {
  if (detail::clock_is_manual()) {
    co_await detail::manual_sleep_until(deadline);
    co_return;
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

Task<void> sleep_for(Clock::duration duration) { co_await sleep_until(Clock::now() + duration); }

namespace detail {

Task<bool> race_deadline(Clock::time_point deadline, Task<void> op) {
  auto ex = co_await asio::this_coro::executor;
  // Both children run on this task's strand; the group returns only once the
  // loser has unwound, so nothing outlives the caller's frame.
  auto [order, op_error, timer_error] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, std::move(op), asio::deferred),
                                                       asio::co_spawn(ex, sleep_until(deadline), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::deferred);
  (void)timer_error;
  if (!op_error) co_return true;  // finished, even if the deadline fell at the same moment
  if (order[0] == 0) std::rethrow_exception(op_error);
  // A cancelled caller is not a time-out.
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) std::rethrow_exception(op_error);
  co_return false;
}

}  // namespace detail
}  // namespace quorvel::runtime
