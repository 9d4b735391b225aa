#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel::stats {

// A chart's time frame in seconds: "1m", " 1H ", "5mm" (repeated units
// allowed), "2d", "300s" or a bare "300"; an optional "+" before the number.
// Empty, unreadable or too large for 64 bits gives 60.
std::uint64_t parse_timeframe_seconds(std::string_view text);

}  // namespace quorvel::stats
