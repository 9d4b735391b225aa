/*
 * Binds the command names of the token and backtest panels to the functions that do the work. A
 * name's arguments are read by their JSON keys, in the order the target takes them, and its result
 * becomes the answer. Three kinds of wrapping appear: plain commands, commands that need an
 * emitter for the calling application, and one inline reply. The optimizer state is shared with
 * the caller through the pointer captured in two handlers.
 */
#include "commands/token_panel_commands.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "backtesting/panel_reads.hpp"
#include "cache/token_cache.hpp"
#include "commands/data_reset.hpp"
#include "commands/handler_frame.hpp"
#include "commands/trading_mode_reads.hpp"
#include "events/events_app_emitter.hpp"
#include "events/token_subscription.hpp"
#include "radar/cache_commands.hpp"
#include "radar/forced_sync.hpp"
#include "radar/radar_reads.hpp"
#include "radar/radar_snapshot.hpp"
#include "radar/radar_token_subscription.hpp"
#include "radar/token_cleanup.hpp"
#include "upkeep/cleanup_starter.hpp"
#include "upkeep/periodic_cleanup.hpp"

namespace quorvel::commands {
namespace {

using commands::arg;
using commands::command;

// Moves the application handle out of the call, so it works once per call and anything else that
// needs the handle must run before it.
std::shared_ptr<const events::EventEmitter> emitter_of(commands::CommandCall& call) {
  return std::make_shared<events::AppHandleEmitter>(std::move(call.app));
}

// A body that emits through the calling application's handle.
template <class Body>
commands::CommandHandler with_app(Body body) {
  // The body is copied into the handler, which may run many times, while each call brings its own
  // handle and so gets its own emitter.
  return [body](commands::CommandCall call) { return answer_when_done(body(emitter_of(call))); };
}

// Written out by hand because it needs both a parsed argument and the emitter: command is given no
// emitter, and with_app reads no arguments.
runtime::Task<shell::Answer> subscribe_radar_handler(commands::CommandCall call) {
  auto request = call.arguments().required_with<radar::RadarSubscriptionRequest>(
      "request", radar::RadarSubscriptionRequest::from_value);
  if (!request.ok()) co_return shell::Answer::failure(request.error());
  auto outcome = co_await radar::subscribe_radar(std::move(request).value(), emitter_of(call));
  co_return commands::answer_of(std::move(outcome));
}

}  // namespace

void add_token_panel_commands(commands::Dispatcher& dispatcher, std::shared_ptr<backtesting::OptimizerState> optimizer) {
  dispatcher.add("get_radar_tokens_v2", command(radar::get_radar_tokens_v2));
  dispatcher.add("get_live_tokens_data", command(radar::get_live_tokens_data));
  dispatcher.add("get_radar_data", command(radar::get_radar_data));
  dispatcher.add("get_single_token_snapshot", command(radar::get_single_token_snapshot, arg<std::string>("mint")));
  dispatcher.add("get_token_data_by_mint", command(radar::get_token_data_by_mint, arg<std::string>("mint")));
  dispatcher.add("subscribe_radar", subscribe_radar_handler);

  dispatcher.add("get_trading_mode_info", command(get_trading_mode_info));
  dispatcher.add("list_available_strategies", command(list_available_strategies));
  // The lambda holds its own shared pointer, so the optimizer state lives at least as long as this
  // handler.
  dispatcher.add("get_active_strategy_config",
                 command([optimizer] { return backtesting::get_active_strategy_config(optimizer); }));

  dispatcher.add("clear_all_database_data", command(clear_all_database_data));
  dispatcher.add("start_automatic_cleanup",
                 command([] { return upkeep::start_automatic_cleanup(upkeep::periodic_cleanup_loop); }));

  dispatcher.add("refresh_radar_cache", with_app(radar::refresh_radar_cache));
  dispatcher.add("get_cache_stats", command(cache::get_token_cache_stats));
  dispatcher.add("get_anti_clone_stats", command(radar::get_anti_clone_stats));
  // Answers null at once and starts no work; the call is ignored.
  dispatcher.add_inline("request_radar_snapshot",
                        [](const shell::Call&) { return shell::Answer(nlohmann::json(nullptr)); });

  dispatcher.add("force_cache_db_synchronization", command(radar::force_cache_db_synchronization));
  // Despite the near-identical name this is a separate function from the one above, and it needs
  // the emitter.
  dispatcher.add("force_cache_db_sync", with_app(radar::force_cache_db_sync));

  dispatcher.add("get_cleanup_preview", command(radar::get_cleanup_preview));
  dispatcher.add("cleanup_database_to_best_tokens",
                 command(radar::cleanup_database_to_best_tokens, arg<std::uint64_t>("targetCount")));

  // The lambda unwraps the list, since get_top_results takes the bare results; its parameters must
  // keep the order of the three arguments below.
  dispatcher.add("get_top_results", command(
                                        [](backtesting::BacktestResultList list, std::string sort_by,
                                           std::uint64_t limit) {
                                          return backtesting::get_top_results(std::move(list.results), sort_by, limit);
                                        },
                                        arg<backtesting::BacktestResultList>("results"), arg<std::string>("sortBy"),
                                        arg<std::uint64_t>("limit")));
  dispatcher.add("get_real_trades_for_token",
                 command([optimizer](std::string mint) { return backtesting::get_real_trades_for_token(optimizer, mint); },
                         arg<std::string>("mint")));

  // The events version is named in full: quorvel::commands has a function of the same name that
  // only builds a reply text.
  dispatcher.add("subscribe_to_token", command(quorvel::events::subscribe_token_v2, arg<std::string>("mint")));
  dispatcher.add("unsubscribe_from_token", command(quorvel::events::unsubscribe_from_token, arg<std::string>("mint")));
  dispatcher.add("get_subscription_status", command(quorvel::events::get_subscription_status));
  dispatcher.add("subscribe_to_radar_tokens", command(quorvel::radar::subscribe_to_radar_tokens));
}

}  // namespace quorvel::commands
