#pragma once

#include "events/event_emitter.hpp"
#include "records/token_data.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::radar {

// "individual-token-update" with the view record of the token's cached
// record, unless the radar holds events back while it starts (then success,
// nothing sent). A failed emission is answered as "Failed to emit
// individual token update: ..." and not logged. Never suspends.
runtime::Task<runtime::Status> emit_individual_token_update(const events::EventEmitter& events, const records::TokenData& token);

}  // namespace quorvel::radar
