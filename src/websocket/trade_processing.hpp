#pragma once

#include <nlohmann/json_fwd.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "websocket/stream_services.hpp"

namespace quorvel::websocket {

// The branch of every message that is not a creation: migrations update the
// token's bonding-curve supply; buys and sells of admitted mints are stored,
// announced and handed to the own-trade detectors and the radar.
runtime::Task<Status> process_trade_message(const StreamServices& services, const nlohmann::json& message);

}  // namespace quorvel::websocket
