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
inline void register_snapshot_manager(Result<core::BalanceSnapshot> answer) {
  auto [tx, rx] = core::RealtimeBalanceManager::Channel::make();
  runtime::spawn([](core::RealtimeBalanceManager::Channel::Receiver requests,
                    Result<core::BalanceSnapshot> reply) -> runtime::Task<void> {
    for (;;) {
      std::optional<core::BalanceManagerMessage> message = co_await requests.recv();
      if (!message) co_return;
      if (auto* get = std::get_if<core::balance_message::GetSnapshot>(&*message)) (void)get->reply.send(reply);
    }
  }(std::move(rx), std::move(answer)));
  core::register_realtime_balance_manager(
      std::make_shared<core::RealtimeBalanceManager>(core::BalanceContext{}, std::move(tx)));
}

}  // namespace quorvel::testing
