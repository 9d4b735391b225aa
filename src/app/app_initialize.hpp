#pragma once

#include "app/app.hpp"
#include "database/pool/database_pool.hpp"
#include "events/event_emitter.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "shell/app_handle.hpp"

namespace quorvel::app {

// The second start-up stage, run while the caller holds the new object's
// lock: a working balance service (checked, else built again), the public
// key saved in settings.conf cached, the real-time balance manager created,
// connected and registered, a real wallet's balance taken from the chain,
// the loading dialog's cleanup phase, then the application's loops. Every
// failure is logged and the stage goes on.
runtime::Task<void> initialize_app(App& app, const shell::AppHandle& handle);

// A balance and the statistics of the "health_check" wallet; the first
// failure's text.
runtime::Task<runtime::Status> check_balance_service_health(const wallet::BalanceService& service);

// In real trading mode with the wallet's public key cached: stores the
// chain's balance as the initial balance of the mode and announces it with
// "balance-initialized". Never fails.
runtime::Task<void> auto_initialize_real_balance(const database::DatabasePool& pool,
                                                 const events::EventEmitter& events);

}  // namespace quorvel::app
