#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/token_data.hpp"
#include "runtime/result.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::radar {

// The tokens a radar subscription asks for.
struct RadarSubscriptionRequest {
  std::optional<nlohmann::json> filters;  // min_score, min_volume, max_age_minutes
  std::optional<std::string> sort_by;     // none orders by score
  std::optional<std::uint64_t> limit;     // none keeps 500

  static runtime::Result<RadarSubscriptionRequest> from_value(const nlohmann::json& value);
};

// The object form (other keys skipped) or an array of exactly the three
// fields; a sort_by that is not a text or a limit that is not a
// non-negative integer is refused.
runtime::Status read_json(utils::json::Reader& r, RadarSubscriptionRequest& out);

inline constexpr std::size_t kDefaultRadarLimit = 500;

// Tokens scored above 0 that pass the request's filters, ordered by its key
// (stable) and cut to its limit. Filter values of another JSON type are
// ignored; reads the clock, once, only for max_age_minutes.
std::vector<records::TokenData> apply_radar_filters(std::vector<records::TokenData> tokens,
                                                  const RadarSubscriptionRequest& request,
                                                  std::int64_t (*now_ms)() = runtime::synced_now_ms);

}  // namespace quorvel::radar
