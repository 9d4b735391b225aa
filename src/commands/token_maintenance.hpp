#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "upkeep/cleanup_records.hpp"

// Maintenance commands on the stored tokens and the stream's filters.
namespace quorvel::commands {

// Recomputes one token's record from the database and logs its indicators;
// the record is not stored. "Failed to recalculate token: {}" on an error.
runtime::Task<runtime::Result<std::string>> force_recalculate_token(std::string mint);

// Deletes stored trades older than `max_retention_hours` of every token but
// the `max_tokens` newest, and answers how far both counts went down (net of
// what other tasks wrote meanwhile).
runtime::Task<runtime::Result<upkeep::OldDataCleanupResult>> clean_old_data(std::int64_t max_retention_hours,
                                                                std::int64_t max_tokens);

// The intelligent cleanup's report, or an error after 2 minutes.
runtime::Task<runtime::Result<nlohmann::json>> intelligent_token_cleanup();

// Takes the mint, exactly as given, off the clone blacklist; false when it
// was not on it.
runtime::Task<bool> whitelist_token(std::string mint);

}  // namespace quorvel::commands
