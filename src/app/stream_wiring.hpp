#pragma once

#include <string>

#include "database/pool/database_pool.hpp"
#include "stream/stream_client.hpp"

namespace quorvel::app {

// The application's token stream client: stored transactions and token rows
// go through the pool, the cache drops what they change, new tokens pass the
// metadata gate, the process's mint sets and radar flag admit messages, and
// the wallet's own trades go to the own-trade detectors.
stream::WebSocketClient make_app_stream_client(std::string websocket_url, const database::DatabasePool& pool);

}  // namespace quorvel::app
