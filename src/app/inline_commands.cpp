/*
 * Registers three small commands answered in place: two set a process-wide atomic switch, one
 * reports the strategy's state.
 */
#include "app/inline_commands.hpp"

#include "app_access/state.hpp"

namespace quorvel::app {
namespace {

// Reads the boolean argument `key`, stores it in `flag` and answers it.
shell::Answer store_switch(const shell::Call& call, const char* key, std::atomic<bool>& flag) {
  auto value = shell::Args(call.command, call.args).required<bool>(key);
  // A failed read of the argument returns before the store, so the flag keeps its old value.
  if (!value.ok()) return shell::Answer::failure(value.error());
  flag.store(*value);
  return nlohmann::json(*value);
}

}  // namespace

// Only "enabled" is live, read from the flag that strategy_enable sets; the other fields are fixed
// texts.
nlohmann::json build_strategy_status() {
  return nlohmann::json{{"architecture", "event_driven"},
                        {"enabled", app_access::STRATEGY_ENABLED.load()},
                        {"system", "modern_trading_system"},
                        {"version", "2.0"}};
}

void add_inline_commands(commands::Dispatcher& dispatcher) {
  // The flag is passed by reference, so both switches share store_switch and differ only in
  // argument name and target.
  dispatcher.add_inline("strategy_enable",
                        [](const shell::Call& call) { return store_switch(call, "enabled", app_access::STRATEGY_ENABLED); });
  dispatcher.add_inline("set_dashboard_active_state",
                        [](const shell::Call& call) { return store_switch(call, "active", app_access::DASHBOARD_ACTIVE); });
  dispatcher.add_inline("strategy_status", [](const shell::Call&) -> shell::Answer { return build_strategy_status(); });
}

}  // namespace quorvel::app
