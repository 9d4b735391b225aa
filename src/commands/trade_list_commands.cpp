/*
 * Serves the trade list commands: reading trades as JSON, counting open ones, deleting one and
 * switching its auto-sell. Each coroutine first fetches the pool and gives up with an error text
 * when there is none, then makes a single pool call. The list reads share one function that turns
 * a result into the answer, and deletion also sends events through the emitter.
 */
#include "commands/trade_list_commands.hpp"

#include <memory>
#include <utility>

#include "app_access/shared_access.hpp"
#include "commands/handler_frame.hpp"
#include "database/pool/database_pool.hpp"
#include "events/event_emitter.hpp"
#include "events/events_stats.hpp"
#include "events/events_trades_update.hpp"
#include "log/log.hpp"
#include "records/trade_record.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"

namespace quorvel::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

// Both texts mark the same condition, a missing pool; which one a caller sees depends on the
// command.
constexpr const char* kAppNotInitialized = "App not initialized";
constexpr const char* kDatabaseNotAvailable = "Database not available";

shell::Answer trade_list_answer(const runtime::Result<database::TradeList>& trades) {
  if (!trades.ok()) return shell::Answer::failure(trades.error());
  // The records are already written out as JSON here, so raw passes them on; an empty list is
  // still a success.
  return shell::Answer::raw(to_json_trade_records(*trades));
}

}  // namespace

runtime::Task<shell::Answer> list_trades() {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return shell::Answer::failure(kAppNotInitialized);
  co_return trade_list_answer(co_await pool->list_trades());
}

runtime::Task<runtime::Status> toggle_auto_sell_forbidden(std::string trade_id, bool forbidden) {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Status::failure("Database pool not available");
  // The id is not moved, because the console line below still prints it.
  const runtime::Result<std::uint64_t> updated = co_await pool->set_auto_sell_forbidden(trade_id, forbidden);
  if (!updated.ok()) co_return runtime::Status::failure("Failed to update auto_sell_forbidden: " + updated.error());
  utils::print_console("🛡️ [TOGGLE-AUTO-SELL] Trade {} auto-sell {} {}", utils::printable(trade_id),
                       forbidden ? "DISABLED" : "ENABLED",
                       forbidden ? "(manual close only)" : "(SL/TP/strategy allowed)");
  co_return runtime::Status{};
}

runtime::Task<runtime::Result<std::uint64_t>> delete_trade_by_id(std::string trade_id) {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<std::uint64_t>::failure(kDatabaseNotAvailable);
  const runtime::Result<std::uint64_t> deleted = co_await pool->delete_trade(std::move(trade_id));
  if (!deleted.ok()) co_return deleted;
  // Listeners are told only after the delete succeeded, and without an emitter the delete still
  // counts. The outcome of each event is dropped, so a failed notice cannot turn a finished delete
  // into an error.
  if (const std::shared_ptr<const events::EventEmitter> events = events::get_event_emitter()) {
    (void)co_await emit_analytics_update(*events);
    // With 0 rows deleted only the analytics event goes out; with 1 both do, analytics first.
    if (*deleted > 0) (void)co_await emit_trades_update(*events);
  }
  co_return deleted;
}

runtime::Task<shell::Answer> get_open_trades_for_token(std::string mint) {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return shell::Answer::failure(kDatabaseNotAvailable);
  const runtime::Result<database::TradeList> trades = co_await pool->get_open_trades_for_mint(mint);
  // The size can only be read from a successful result, so a failure skips the log line and is
  // answered below.
  if (trades.ok()) {
    kLog.info("📊 [GET-OPEN-TRADES-FOR-TOKEN] Returning {} open trades for mint {}", trades->size(),
              utils::printable(mint));
  }
  co_return trade_list_answer(trades);
}

runtime::Task<shell::Answer> get_open_trades() {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return shell::Answer::failure(kDatabaseNotAvailable);
  const runtime::Result<database::TradeList> trades = co_await pool->get_open_trades();
  if (trades.ok()) kLog.info("📊 [GET-OPEN-TRADES] Returning {} open trades", trades->size());
  co_return trade_list_answer(trades);
}

runtime::Task<runtime::Result<std::uint64_t>> count_open_trades() {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<std::uint64_t>::failure(kAppNotInitialized);
  // Loads a list only to take its size, through get_all_open_trades and not the get_open_trades
  // read used above, so do not assume the two commands agree.
  const runtime::Result<database::TradeList> trades = co_await pool->get_all_open_trades();
  if (!trades.ok()) co_return runtime::Result<std::uint64_t>::failure(trades.error());
  co_return static_cast<std::uint64_t>(trades->size());
}

// The keys differ between commands: tradeId for the toggle but id for the delete, though both fill
// a trade_id.
void add_trade_list_commands(commands::Dispatcher& dispatcher) {
  using commands::arg;
  dispatcher.add("list_trades", commands::command(list_trades));
  dispatcher.add("toggle_auto_sell_forbidden", commands::command(toggle_auto_sell_forbidden, arg<std::string>("tradeId"),
                                                            arg<bool>("forbidden")));
  dispatcher.add("delete_trade_by_id", commands::command(delete_trade_by_id, arg<std::string>("id")));
  dispatcher.add("get_open_trades_for_token", commands::command(get_open_trades_for_token, arg<std::string>("mint")));
  dispatcher.add("get_open_trades", commands::command(get_open_trades));
  dispatcher.add("count_open_trades", commands::command(count_open_trades));
}

}  // namespace quorvel::commands
