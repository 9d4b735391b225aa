#pragma once

#include <memory>
#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stream/stream_lanes.hpp"
#include "stream/stream_services.hpp"

namespace quorvel::stream {

// The part of one message of the token stream that compares it with others,
// in arrival order: a creation is screened and handed to the new-token gate,
// a trade admitted by the mint sets. What is left (storing, announcing, the
// radar) is the message's lane work. Events of no use, of other venues or
// quoted in another mint without their worth in SOL, and the service's own
// answers, go no further than the services' statistics. Errors: "Failed to parse JSON: ..." for
// text that is not JSON and "Invalid timestamp: ..." when its time stamp
// overflows in milliseconds; the lane work answers "Failed to insert
// transaction: ..." when a trade cannot be stored.
runtime::Task<ScreenedMessage> screen_stream_message(std::shared_ptr<const StreamServices> services, std::string text);

// One message to its end, its lane work included.
runtime::Task<runtime::Status> process_stream_message(const StreamServices& services, std::string text);

}  // namespace quorvel::stream
