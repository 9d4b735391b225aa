#pragma once

#include <boost/asio/awaitable.hpp>

namespace quorvel::runtime {

// The coroutine type of every asynchronous operation.
template <class T = void>
using Task = boost::asio::awaitable<T>;

}  // namespace quorvel::runtime
