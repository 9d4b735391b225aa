#pragma once

#include <memory>
#include <string>
#include <vector>

#include "events/event_emitter.hpp"
#include "runtime/task.hpp"

// Work that follows a successful write: the front end's database figures,
// the token cache and the radar. Started as detached tasks; failures are at
// most logged.
namespace quorvel::database {

inline constexpr const char* kReasonInactiveCleanup = "token_cleanup_inactive";
inline constexpr const char* kReasonMintListCleanup = "cleanup_by_mint_list";

// "database-stats-update" after the writes of one write worker, once the
// application's emitter exists: one statistics pass at a time, a request
// during a pass folded into one more after it.
class StatsAfterWrites {
 public:
  StatsAfterWrites();

  void request();
  // After a stored trade: the same, unless a pass started in the last second.
  // The pass counts every stored trade and seeks each stored mint's newest;
  // after every trade of a stream it would keep busy the reader that the
  // stream's own reads wait for, and the application's one-second statistics
  // loop brings the counts of the trades left out.
  void request_after_stored_trade();

  struct Passes;  // shared with the pass under way

 private:
  std::shared_ptr<Passes> passes_;
};

// "cache-token-removed" for one mint; the emitter's answer.
runtime::Status emit_cache_token_removed(const events::EventEmitter& events, const std::string& mint, const char* reason);
// One "cache-token-removed" per mint, in list order; failures are dropped.
void emit_cache_token_removed_events(const events::EventEmitter& events, const std::vector<std::string>& mints,
                                     const char* reason);

runtime::Task<void> sync_cache_after_inactive_cleanup(std::vector<std::string> mints);
runtime::Task<void> remove_cleaned_tokens_from_cache(std::vector<std::string> mints);
runtime::Task<void> sync_token_into_cache_after_write(std::string mint);
runtime::Task<void> sync_new_tokens_after_write();
runtime::Task<void> emit_trades_update_after_clear_trades(std::shared_ptr<const events::EventEmitter> events);
runtime::Task<void> emit_trades_update_after_clear_all_data(std::shared_ptr<const events::EventEmitter> events);

}  // namespace quorvel::database
