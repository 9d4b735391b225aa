#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "net/http_client.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// The one door of every request to the swap API: it carries the key and
// keeps the calls off the API while the API has asked for a pause.
namespace quorvel::swap {

inline constexpr std::string_view kSwapApiKeyHeader = "x-api-key";
// The longest pause a 429 imposes: the buy engine's pause of all buying
// after a rate limit, so a far reset cannot stop trading for longer.
inline constexpr std::chrono::seconds kLongestSwapApiPause{120};

// Sends `request` with `http`. JUPITER_API_KEY, when set, rides as x-api-key,
// and then no redirect is followed (the key would go with it to another
// host). A 429 answer whose x-ratelimit-reset (Unix seconds) lies ahead
// pauses every call until then, at most kLongestSwapApiPause from now;
// meanwhile each call is answered a 429 at once, without a request, so its
// caller takes it as the rate limit it is.
runtime::Task<runtime::Result<net::HttpResponse>> send_to_swap_api(const net::HttpClient& http, net::HttpRequest request);

// Milliseconds on the synchronised clock until which calls are paused; 0 for none.
std::int64_t swap_api_paused_until_ms();
// Ends a pause (tests, which share one process).
void end_swap_api_pause();

}  // namespace quorvel::swap
