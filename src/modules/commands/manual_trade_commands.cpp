#include "modules/commands/manual_trade_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/handler_frame.hpp"
#include "modules/commands/close_trade_by_id.hpp"
#include "modules/commands/open_manual_trade.hpp"
#include "modules/trade_record.hpp"

namespace quorvel::modules::commands {
namespace {

// The one argument `trade` in the record's JSON form, with its defaults.
runtime::Task<shell::Answer> open_manual_trade_call(app::CommandCall call) {
  Result<TradeRecord> trade = call.arguments().required_with<TradeRecord>("trade", TradeRecord::deserialize);
  if (!trade.ok()) co_return shell::Answer::failure(trade.error());
  co_return app::answer_of(co_await open_manual_trade(std::move(trade).value()));
}

}  // namespace

void add_manual_trade_commands(app::Dispatcher& dispatcher) {
  using app::arg;
  dispatcher.add("open_manual_trade", open_manual_trade_call);
  dispatcher.add("close_trade_by_id",
                 app::command(close_trade_by_id, arg<std::string>("id"), arg<std::optional<double>>("sellPrice"),
                              arg<std::optional<double>>("sellPriceLegacy"), arg<std::int64_t>("timestamp")));
}

}  // namespace quorvel::modules::commands
