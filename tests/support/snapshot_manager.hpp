#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "runtime/spawn.hpp"
#include "wallet/balance_manager_cell.hpp"

namespace quorvel::testing {

// Registers a real-time balance manager whose task answers every snapshot
// request with `answer`, until the manager is withdrawn.
inline void register_snapshot_manager(runtime::Result<records::BalanceSnapshot> answer) {
  auto [tx, rx] = wallet::RealtimeBalanceManager::Channel::make();
  runtime::spawn([](wallet::RealtimeBalanceManager::Channel::Receiver requests,
                    runtime::Result<records::BalanceSnapshot> reply) -> runtime::Task<void> {
    for (;;) {
      std::optional<wallet::BalanceManagerMessage> message = co_await requests.recv();
      if (!message) co_return;
      if (auto* get = std::get_if<wallet::balance_message::GetSnapshot>(&*message)) (void)get->reply.send(reply);
    }
  }(std::move(rx), std::move(answer)));
  wallet::register_realtime_balance_manager(
      std::make_shared<wallet::RealtimeBalanceManager>(wallet::BalanceContext{}, std::move(tx)));
}

}  // namespace quorvel::testing
