#pragma once

#include <memory>
#include <string>

#include "events/event_emitter.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// The token cache brought in line with the database on request.
namespace quorvel::radar {

// Removes every cached token without a stored trade; the text with their
// number, or "Cache-DB sync failed: {}".
runtime::Task<runtime::Result<std::string>> force_cache_db_synchronization();

// Makes the cache hold exactly the tokens traded in the last 24 hours:
// others leave it ("cache-token-removed"), missing ones are calculated into
// it ("individual-token-update"), both through `app`. Tokens that the
// validated listing drops for having no stored trade at all are not counted.
runtime::Task<runtime::Result<std::string>> force_cache_db_sync(std::shared_ptr<const events::EventEmitter> app);

}  // namespace quorvel::radar
