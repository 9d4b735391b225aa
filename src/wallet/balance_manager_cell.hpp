#pragma once

#include <memory>

#include "wallet/realtime_balance.hpp"

// The process's real-time balance manager, registered by the second start-up
// stage and reached by every other part through the getter.
namespace quorvel::wallet {

// Replaces any manager registered before, and publishes the new one as the
// trade events' balance source.
void register_realtime_balance_manager(std::shared_ptr<const RealtimeBalanceManager> manager);
// Null while none is registered.
std::shared_ptr<const RealtimeBalanceManager> get_realtime_balance_manager();
// Withdraws the manager and the balance source, as before start-up.
void clear_realtime_balance_manager();

}  // namespace quorvel::wallet
