#pragma once

#include <cstdint>
#include <string>

#include "net/http_client.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::upkeep::time_sync {

// Asks one HTTP time source with a copy of the pass's client (copies share its connections) and reads its answer
// by parse_time_response.
runtime::Task<runtime::Result<std::int64_t>> fetch_http_time(net::HttpClient client, std::string url);

}  // namespace quorvel::upkeep::time_sync
