#pragma once

#include <memory>
#include <string>
#include <vector>

#include "modules/event_emitter.hpp"
#include "runtime/task.hpp"

// Work that follows a successful write: the front end's database figures,
// the token cache and the radar. Started as detached tasks; failures are at
// most logged.
namespace quorvel::database {

inline constexpr const char* kReasonInactiveCleanup = "token_cleanup_inactive";
inline constexpr const char* kReasonMintListCleanup = "cleanup_by_mint_list";

// "database-stats-update" once the application's emitter exists. Requests
// that arrive while one is waiting to read are folded into it: at most one
// statistics read is queued however fast the stream writes.
void request_database_stats_after_write();

// "cache-token-removed" for one mint; the emitter's answer.
Status emit_cache_token_removed(const modules::EventEmitter& events, const std::string& mint, const char* reason);
// One "cache-token-removed" per mint, in list order; failures are dropped.
void emit_cache_token_removed_events(const modules::EventEmitter& events, const std::vector<std::string>& mints,
                                     const char* reason);

runtime::Task<void> sync_cache_after_inactive_cleanup(std::vector<std::string> mints);
runtime::Task<void> remove_cleaned_tokens_from_cache(std::vector<std::string> mints);
runtime::Task<void> sync_token_into_cache_after_write(std::string mint);
runtime::Task<void> sync_new_tokens_after_write();
runtime::Task<void> emit_trades_update_after_clear_trades(std::shared_ptr<const modules::EventEmitter> events);
runtime::Task<void> emit_trades_update_after_clear_all_data(std::shared_ptr<const modules::EventEmitter> events);

}  // namespace quorvel::database
