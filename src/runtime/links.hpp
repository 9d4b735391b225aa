#pragma once

#include <boost/asio/any_io_executor.hpp>

namespace quorvel::runtime {

// The links' thread: network links read and write on a thread of their own,
// never behind the tasks they feed on the workers. It starts and ends with
// the runtime, and ends first: its handlers resume tasks on the workers'
// context. Only while the runtime runs (std::logic_error otherwise).
boost::asio::any_io_executor links_executor();

}  // namespace quorvel::runtime
