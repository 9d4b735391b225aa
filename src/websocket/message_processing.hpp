#pragma once

#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "websocket/stream_services.hpp"

namespace quorvel::websocket {

// Handles one message of the token stream to its end: a creation is screened,
// stored and handed to the new-token gate; every other message goes to trade
// processing. Errors: "Failed to parse JSON: ..." for text that is not JSON,
// "Failed to insert transaction: ..." when a trade cannot be stored, and
// "Invalid timestamp: ..." when its time stamp overflows in milliseconds.
runtime::Task<Status> process_stream_message(const StreamServices& services, std::string text);

}  // namespace quorvel::websocket
