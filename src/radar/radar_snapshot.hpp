#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "events/event_emitter.hpp"
#include "radar/radar_subscription.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::radar {

// One scored snapshot of the tokens traded in the last 24 hours: each is
// taken from the token cache when its record is complete, else calculated
// and cached; the list is filtered, ordered and cut by `request`, sent as
// "cache-data" through `app`, and answered as {cache_entries, cache_type,
// status, timestamp, tokens_count}. Records cached on the way stay cached
// when the emission fails.
runtime::Task<runtime::Result<nlohmann::json>> subscribe_radar(RadarSubscriptionRequest request,
                                                      std::shared_ptr<const events::EventEmitter> app);

}  // namespace quorvel::radar
