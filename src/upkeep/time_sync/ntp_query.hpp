#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "runtime/result.hpp"

namespace quorvel::upkeep::time_sync {

inline constexpr std::chrono::milliseconds kNtpIoTimeout{std::chrono::seconds(5)};

// Asks one NTP server ("host:port") for the time, in Unix milliseconds (whole
// seconds). Blocks for the look-up and the exchange, each socket wait bounded
// by `io_timeout`: run it as blocking work. Only an answer from that server
// that carries our random transmit stamp as its originate stamp counts.
runtime::Result<std::int64_t> query_ntp_server(const std::string& server,
                                      std::chrono::milliseconds io_timeout = kNtpIoTimeout);

}  // namespace quorvel::upkeep::time_sync
