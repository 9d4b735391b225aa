#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "runtime/task.hpp"
#include "stream/stream_lanes.hpp"
#include "stream/stream_services.hpp"

namespace quorvel::stream {

// The branch of every message that is not a creation: a migration's lane
// work updates the token's bonding-curve supply; a buy or sell of an admitted
// mint leaves the work of storing, announcing and handing it to the
// own-trade detectors and the radar.
// A stored transaction handed to the radar, if there is one; its failure is
// logged, and its writes left to settle go into `tail`.
runtime::Task<void> hand_to_radar(const StreamServices& services, const database::RawTransaction& tx, RoadTail& tail);
// The same for a transaction held, not yet stored: the score the radar
// gives goes into `tx`, to be stored with its row.
runtime::Task<void> hand_held_to_radar(const StreamServices& services, database::RawTransaction& tx, RoadTail& tail);

runtime::Task<ScreenedMessage> screen_trade_message(std::shared_ptr<const StreamServices> services,
                                                    const nlohmann::json& message);

}  // namespace quorvel::stream
