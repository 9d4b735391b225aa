#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvel::upkeep::time_sync {

// Host names that pick the reading rule of a time source's answer: the first
// one the request URL contains decides.
inline constexpr std::string_view kWorldTimeHost = "worldtimeapi.org";
inline constexpr std::string_view kTimeApiHost = "timeapi.io";
inline constexpr std::string_view kTimeZoneDbHost = "timezonedb.com";
inline constexpr std::string_view kCdnTimeHost = "cloudflare.com";
inline constexpr std::string_view kJsonTestHost = "jsontest.com";

// The reference time in Unix milliseconds that a time source's answer body
// holds: by the rule of the source's kind, else a search of the JSON keys,
// else a 10- or 13-digit word of a body that is not JSON.
runtime::Result<std::int64_t> parse_time_response(std::string_view body, std::string_view url);

// An RFC 3339 date-time, or "%Y-%m-%dT%H:%M:%S" with an optional fraction and
// an optional numeric offset (UTC without one), in Unix milliseconds.
runtime::Result<std::int64_t> parse_datetime_multi_format(std::string_view text);

}  // namespace quorvel::upkeep::time_sync
