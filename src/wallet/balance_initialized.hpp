#pragma once

#include <string>
#include <string_view>

#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"

namespace quorvel::wallet {

// How one announcer writes its lines: its log, the bracketed tag, its figures.
struct BalanceAnnouncer {
  const logging::Logger& log;
  std::string_view tag;     // "UNLOCK-WALLET"
  std::string_view source;  // "rpc_after_unlock"; "_no_manager" appended without a manager
  std::string (*figure)(double sol);
};

// After a new initial real balance was stored: has the registered manager
// recalculate (its answer dropped) and announces the fresh snapshot as
// "balance-initialized" {available_sol, balance_sol (the total), locked_sol,
// mode "real", source, timestamp (the snapshot's)}; nothing when the
// snapshot cannot be read. Without a manager it announces `balance_sol`
// with the synced time, without the snapshot's figures. No event without
// `events`; a failed emission is dropped.
runtime::Task<void> announce_initialized_balance(const events::EventEmitter* events, double balance_sol,
                                                 const BalanceAnnouncer& announcer);

}  // namespace quorvel::wallet
