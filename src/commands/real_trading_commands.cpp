/*
 * Makes the real buy, the real sell and the spread test callable as commands. A trade handler
 * first refuses arguments that carry a private key, then reads the typed arguments, and only then
 * starts the trade and turns its result into an answer. The first argument that cannot be read
 * ends the command with its error, before any trade has begun.
 */
#include "commands/real_trading_commands.hpp"

#include <string>
#include <string_view>

#include "commands/handler_frame.hpp"
#include "commands/spread_analysis.hpp"
#include "trading/orders/real_trading_jupiter.hpp"

namespace quorvel::commands {
namespace {

// Bridges the two result types: an error becomes a failed answer with the same text, a value
// becomes the answer's JSON. The task is taken by value and moved into the await, as it is run
// once.
runtime::Task<shell::Answer> answer_of(runtime::Task<runtime::Result<nlohmann::json>> work) {
  runtime::Result<nlohmann::json> done = co_await std::move(work);
  if (!done.ok()) co_return shell::Answer::failure(done.error());
  co_return std::move(done).value();
}

// Works on the raw arguments. A key that is present but null counts as absent; any other value,
// even an empty string, counts as carrying a key.
bool carries_private_key(const nlohmann::json& args) {
  // Arguments that are not an object give end(), the same as a key that is not found.
  const auto key = args.is_object() ? args.find("privateKey") : args.end();
  return key != args.end() && !key->is_null();
}

// The keys both commands share, read in the order of the first missing one.
struct TradeArgs {
  std::string mint;
  std::string symbol;
  std::string name;
  // In SOL for a buy and in tokens for a sell, depending on the key it was read from.
  double amount = 0.0;
  double current_price = 0.0;
};

// The amount's key is a parameter because it is the one name that differs: amountSol for a buy,
// amountTokens for a sell.
runtime::Result<TradeArgs> read_trade_args(const shell::Args& args, std::string_view amount_key) {
  auto mint = args.required<std::string>("mint");
  if (!mint.ok()) return runtime::Error{mint.error()};
  auto symbol = args.required<std::string>("symbol");
  if (!symbol.ok()) return runtime::Error{symbol.error()};
  auto name = args.required<std::string>("name");
  if (!name.ok()) return runtime::Error{name.error()};
  const auto amount = args.required<double>(amount_key);
  if (!amount.ok()) return runtime::Error{amount.error()};
  const auto price = args.required<double>("currentPrice");
  if (!price.ok()) return runtime::Error{price.error()};
  return TradeArgs{std::move(*mint), std::move(*symbol), std::move(*name), *amount, *price};
}

runtime::Task<shell::Answer> real_buy(commands::CommandCall call) {
  // Tested before anything else is read, so a private key is refused whatever state the other
  // arguments are in.
  if (carries_private_key(call.args)) co_return shell::Answer::failure(trading::kKeyArgumentRefused);
  const shell::Args args = call.arguments();
  runtime::Result<TradeArgs> trade = read_trade_args(args, "amountSol");
  if (!trade.ok()) co_return shell::Answer::failure(trade.error());
  // A missing flag means false, so the spread check runs unless the caller turns it off. A flag
  // that cannot be read is an error and is not taken as false.
  const auto skip = args.optional<bool>("skipSpreadCheck");
  if (!skip.ok()) co_return shell::Answer::failure(skip.error());
  co_return co_await answer_of(trading::execute_real_buy_trade(std::move(trade->mint), std::move(trade->symbol),
                                                      std::move(trade->name), trade->amount, trade->current_price,
                                                      skip->value_or(false)));
}

runtime::Task<shell::Answer> real_sell(commands::CommandCall call) {
  if (carries_private_key(call.args)) co_return shell::Answer::failure(trading::kKeyArgumentRefused);
  const shell::Args args = call.arguments();
  runtime::Result<TradeArgs> trade = read_trade_args(args, "amountTokens");
  if (!trade.ok()) co_return shell::Answer::failure(trade.error());
  // Read after the shared arguments, so a problem with one of those is reported first.
  auto trade_id = args.required<std::string>("tradeId");
  if (!trade_id.ok()) co_return shell::Answer::failure(trade_id.error());
  co_return co_await answer_of(execute_real_sell_trade(std::move(trade->mint), std::move(trade->symbol),
                                                       std::move(trade->name), trade->amount, trade->current_price,
                                                       std::move(*trade_id), trading::RealSaleSize::UpTo));
}

}  // namespace

void add_real_trading_commands(commands::Dispatcher& dispatcher) {
  dispatcher.add("execute_real_buy_trade", real_buy);
  dispatcher.add("execute_real_sell_trade", real_sell);
  // This command needs no handler of its own: the argument list names the keys and types to read,
  // and the optional type lets testAmountSol be left out.
  dispatcher.add("test_token_spread_analysis",
                 commands::command(test_token_spread_analysis, arg<std::string>("mint"),
                              arg<std::optional<double>>("testAmountSol")));
}

}  // namespace quorvel::commands
