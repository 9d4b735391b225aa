/*
 * Connects the trade, key, balance, trade table and fee commands to the functions that carry them
 * out. One public function runs five group functions, each of which adds its names to the same
 * dispatcher; after that a call goes from the dispatcher through argument reading to its target. A
 * few adapters sit between the two where the arguments or the answer need reshaping first.
 * Arguments fill the target's parameters by position, so both orders must be changed together.
 */
#include "commands/trade_account_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "commands/closed_trade_lists.hpp"
#include "commands/handler_frame.hpp"
#include "commands/key_setup.hpp"
#include "commands/trade_maintenance.hpp"
#include "fees/debug_fees.hpp"
#include "fees/fee_preview.hpp"
#include "fees/fee_stats.hpp"
#include "fees/helius_fee_stats.hpp"
#include "fees/quick_fee_test.hpp"
#include "fees/trading_fees.hpp"
#include "trades/close_trade.hpp"
#include "trades/close_trade_by_id.hpp"
#include "trades/open_manual_trade.hpp"
#include "trades/smart_trading.hpp"
#include "trading/orders/swap_quote.hpp"
#include "wallet/balance_for_mode.hpp"
#include "wallet/balance_reads.hpp"
#include "wallet/key_migration.hpp"
#include "wallet/stored_balances.hpp"
#include "wallet/wallet_data.hpp"

namespace quorvel::commands {
namespace {

using commands::arg;
using wallet::SecretText;

// Reads the whole trade record from one argument; a record that cannot be parsed is answered with
// the parse error and no trade is opened.
runtime::Task<shell::Answer> open_manual_trade_handler(commands::CommandCall call) {
  runtime::Result<records::TradeRecord> trade = call.arguments().required_with<records::TradeRecord>("trade", records::TradeRecord::deserialize);
  if (!trade.ok()) co_return shell::Answer::failure(trade.error());
  co_return commands::answer_of(co_await trades::open_manual_trade(std::move(trade).value()));
}

// The key arguments are read so that a mistyped one is refused; a sent
// private key only marks the request, which the router refuses.
runtime::Task<runtime::Result<nlohmann::json>> execute_trade_smart(std::string mint, std::string symbol, std::string name,
                                                          double amount_sol, double current_price, std::string action,
                                                          std::optional<SecretText> private_key,
                                                          std::optional<std::string> /*public_key*/) {
  // The texts are moved into the request, as these parameters end when the function returns its
  // task. Only the presence of a private key is passed on, not the key itself, and has_value is
  // true for an empty text too. Mint, symbol and name are filled by position and share one type,
  // so a swap would compile.
  return trades::execute_trade_smart(trades::SmartTradeRequest{std::move(mint), std::move(symbol), std::move(name),
                                                             amount_sol, current_price, std::move(action),
                                                             private_key.has_value()});
}

// Callers may send tokenDecimals, but the value goes nowhere: 6 and 9 give the same fees.
runtime::Task<runtime::Result<records::FeeBreakdown>> calculate_trade_fees_with_jupiter(
    std::string mint, double amount_sol, bool is_buy, std::optional<std::uint8_t> /*token_decimals: not used*/) {
  return fees::calculate_trade_fees_with_jupiter(std::move(mint), amount_sol, is_buy);
}

shell::Answer get_simulation_fee_stats() {
  // The figures are derived from the shared counters on each request, so two calls can differ; the
  // JSON is already built and goes out through raw.
  return shell::Answer::raw(fees::HeliusFeeStats::from_counts(fees::FEE_STATS.read()).to_json());
}

void add_trade_execution(commands::Dispatcher& dispatcher) {
  using OptionalPrice = std::optional<double>;
  dispatcher.add("open_manual_trade", open_manual_trade_handler);
  // Both price keys are optional and are passed on side by side; which one counts, and what
  // happens with neither, is up to the closing function.
  dispatcher.add("close_trade", commands::command(trades::close_trade, arg<std::string>("mint"), arg<OptionalPrice>("sellPrice"),
                                             arg<OptionalPrice>("sellPriceLegacy"), arg<std::int64_t>("timestamp")));
  dispatcher.add("close_trade_by_id",
                 commands::command(trades::close_trade_by_id, arg<std::string>("id"), arg<OptionalPrice>("sellPrice"),
                              arg<OptionalPrice>("sellPriceLegacy"), arg<std::int64_t>("timestamp")));
  // The eight arguments must line up with the adapter's eight parameters, the two key ones
  // included although their contents are dropped there.
  dispatcher.add("execute_trade_smart",
                 commands::command(execute_trade_smart, arg<std::string>("mint"), arg<std::string>("symbol"),
                              arg<std::string>("name"), arg<double>("amountSol"), arg<double>("currentPrice"),
                              arg<std::string>("action"), arg<std::optional<SecretText>>("privateKey"),
                              arg<std::optional<std::string>>("publicKey")));
}

// Keys and passwords are read as SecretText and not as plain strings; keep that type for a new
// secret argument.
void add_key_setup(commands::Dispatcher& dispatcher) {
  dispatcher.add("check_wallet_unlock_status", commands::command(check_wallet_unlock_status));
  dispatcher.add("check_real_trading_setup", commands::command(check_real_trading_setup));
  dispatcher.add("has_legacy_private_key", blocking_command(has_legacy_private_key));
  dispatcher.add("get_default_database_path_for_setup", blocking_command(get_default_database_path_for_setup));
  // Only currentPassword may be missing; when it is needed is decided by the save itself.
  dispatcher.add("save_encrypted_private_key",
                 commands::command(save_encrypted_private_key, arg<SecretText>("privateKey"), arg<SecretText>("password"),
                              arg<std::optional<SecretText>>("currentPassword")));
  dispatcher.add("migrate_to_encrypted_storage",
                 commands::command(wallet::migrate_to_encrypted_storage, arg<SecretText>("password")));
  // Both passwords have the same type, so swapping the two arguments would compile and pass the
  // new one as the old.
  dispatcher.add("change_encryption_password", commands::command(wallet::change_encryption_password,
                                                            arg<SecretText>("oldPassword"),
                                                            arg<SecretText>("newPassword")));
}

// Two of the reads accept an optional walletId and three take no argument; the last command is the
// only one that is given a balance.
void add_balances(commands::Dispatcher& dispatcher) {
  using WalletId = std::optional<std::string>;
  dispatcher.add("get_balance", commands::command(wallet::get_balance_for_current_mode));
  dispatcher.add("get_wallet_balance", commands::command(wallet::get_wallet_balance_from_service, arg<WalletId>("walletId")));
  dispatcher.add("get_balance_stats", commands::command(wallet::get_balance_stats, arg<WalletId>("walletId")));
  dispatcher.add("get_realtime_balance", commands::command(wallet::get_realtime_balance));
  dispatcher.add("get_current_sol_balance", commands::command(wallet::get_current_wallet_balance));
  dispatcher.add("update_wallet_sol_balance", commands::command(wallet::update_wallet_sol_balance, arg<double>("balance")));
}

void add_trade_tables(commands::Dispatcher& dispatcher) {
  dispatcher.add("get_closed_trades", commands::command(get_closed_trades));
  dispatcher.add("get_closed_trades_count", commands::command(get_closed_trades_count));
  dispatcher.add("get_closed_trades_paginated", commands::command(get_closed_trades_paginated,
                                                             arg<std::uint64_t>("page"), arg<std::uint64_t>("pageSize")));
  dispatcher.add("get_trades_by_mint", commands::command(get_trades_by_mint, arg<std::string>("mint")));
  dispatcher.add("get_transactions_by_mint", commands::command(get_transactions_by_mint, arg<std::string>("mint")));
  dispatcher.add("get_trade_stats", commands::command(get_trade_stats, arg<std::optional<std::string>>("mode")));
  // Takes no argument, so a caller has no way to limit it to one mint or mode.
  dispatcher.add("clear_trades", commands::command(clear_trades));
  dispatcher.add("reload_trades_from_database", commands::command(reload_trades_from_database));
}

void add_fees(commands::Dispatcher& dispatcher) {
  dispatcher.add("calculate_trade_fees_with_jupiter",
                 commands::command(calculate_trade_fees_with_jupiter, arg<std::string>("mint"), arg<double>("amountSol"),
                              arg<bool>("isBuy"), arg<std::optional<std::uint8_t>>("tokenDecimals")));
  dispatcher.add("preview_trade_fees", commands::command(fees::preview_trade_fees, arg<std::string>("mint"),
                                                    arg<double>("amountSol"), arg<bool>("isBuy")));
  // The amount travels as text, unlike the double amounts of the other fee commands: a double
  // rounds whole numbers above 2^53, so 9007199254740993 would become 9007199254740992. Slippage
  // is in basis points, 50 meaning 0.5 percent.
  dispatcher.add("get_jupiter_quote",
                 commands::command(trading::get_jupiter_quote, arg<std::string>("inputMint"), arg<std::string>("outputMint"),
                              arg<std::string>("amount"), arg<std::uint32_t>("slippageBps")));
  dispatcher.add("debug_fee_calculations",
                 commands::command(fees::debug_fee_calculations, arg<std::string>("mint"), arg<double>("amountSol"),
                              arg<double>("tokenPrice")));
  dispatcher.add("quick_fee_test", commands::command(fees::quick_fee_test));
  dispatcher.add("test_jupiter_integration", commands::command(fees::test_jupiter_integration, arg<std::string>("mint"),
                                                          arg<double>("amountSol")));
  dispatcher.add("get_simulation_fee_stats", commands::command(get_simulation_fee_stats));
}

}  // namespace

// The five groups share no command name, so their order has no effect on which function a name
// reaches.
void add_trade_account_commands(commands::Dispatcher& dispatcher) {
  add_trade_execution(dispatcher);
  add_key_setup(dispatcher);
  add_balances(dispatcher);
  add_trade_tables(dispatcher);
  add_fees(dispatcher);
}

}  // namespace quorvel::commands
