#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "records/token_data.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "upkeep/cleanup_records.hpp"

// The on-demand cleanup of the token cache: one pass per command call, the
// database left untouched.
namespace quorvel::upkeep {

// The reason to remove `token` from the cache, or none to keep it; writes
// its decision line. Times are synchronised Unix milliseconds.
std::optional<std::string> decide_token_cleanup(const records::TokenData& token, const upkeep::CleanupRules& rules,
                                                std::int64_t now, std::int64_t app_start);

// Judges every tracked mint; tokens with live trades (or whose trades cannot
// be read) stay. Fails without a database pool, before looking at a token.
runtime::Task<runtime::Result<upkeep::CleanupResult>> run_unified_cleanup(upkeep::CleanupRules rules);

// Where last_activity.txt lives: the data folder.
runtime::Result<std::filesystem::path> unified_cleanup_config_dir();

}  // namespace quorvel::upkeep
