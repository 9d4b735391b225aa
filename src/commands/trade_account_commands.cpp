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

namespace quorvel::modules::commands {
namespace {

using app::arg;
using security::SecretText;
namespace trade = ::quorvel::commands;

runtime::Task<shell::Answer> open_manual_trade_handler(app::CommandCall call) {
  Result<TradeRecord> trade = call.arguments().required_with<TradeRecord>("trade", TradeRecord::deserialize);
  if (!trade.ok()) co_return shell::Answer::failure(trade.error());
  co_return app::answer_of(co_await open_manual_trade(std::move(trade).value()));
}

// The key arguments are read so that a mistyped one is refused; a sent
// private key only marks the request, which the router refuses.
runtime::Task<Result<nlohmann::json>> execute_trade_smart(std::string mint, std::string symbol, std::string name,
                                                          double amount_sol, double current_price, std::string action,
                                                          std::optional<SecretText> private_key,
                                                          std::optional<std::string> /*public_key*/) {
  return trade::execute_trade_smart(trade::SmartTradeRequest{std::move(mint), std::move(symbol), std::move(name),
                                                             amount_sol, current_price, std::move(action),
                                                             private_key.has_value()});
}

runtime::Task<Result<trading::FeeBreakdown>> calculate_trade_fees_with_jupiter(
    std::string mint, double amount_sol, bool is_buy, std::optional<std::uint8_t> /*token_decimals: not used*/) {
  return trade::calculate_trade_fees_with_jupiter(std::move(mint), amount_sol, is_buy);
}

shell::Answer get_simulation_fee_stats() {
  return shell::Answer::raw(trading::HeliusFeeStats::from_counts(trading::FEE_STATS.read()).to_json());
}

void add_trade_execution(app::Dispatcher& dispatcher) {
  using OptionalPrice = std::optional<double>;
  dispatcher.add("open_manual_trade", open_manual_trade_handler);
  dispatcher.add("close_trade", app::command(close_trade, arg<std::string>("mint"), arg<OptionalPrice>("sellPrice"),
                                             arg<OptionalPrice>("sellPriceLegacy"), arg<std::int64_t>("timestamp")));
  dispatcher.add("close_trade_by_id",
                 app::command(close_trade_by_id, arg<std::string>("id"), arg<OptionalPrice>("sellPrice"),
                              arg<OptionalPrice>("sellPriceLegacy"), arg<std::int64_t>("timestamp")));
  dispatcher.add("execute_trade_smart",
                 app::command(execute_trade_smart, arg<std::string>("mint"), arg<std::string>("symbol"),
                              arg<std::string>("name"), arg<double>("amountSol"), arg<double>("currentPrice"),
                              arg<std::string>("action"), arg<std::optional<SecretText>>("privateKey"),
                              arg<std::optional<std::string>>("publicKey")));
}

void add_key_setup(app::Dispatcher& dispatcher) {
  dispatcher.add("check_wallet_unlock_status", app::command(check_wallet_unlock_status));
  dispatcher.add("check_real_trading_setup", app::command(check_real_trading_setup));
  dispatcher.add("has_legacy_private_key", app::blocking_command(has_legacy_private_key));
  dispatcher.add("get_default_database_path_for_setup", app::blocking_command(get_default_database_path_for_setup));
  dispatcher.add("save_encrypted_private_key",
                 app::command(save_encrypted_private_key, arg<SecretText>("privateKey"), arg<SecretText>("password"),
                              arg<std::optional<SecretText>>("currentPassword")));
  dispatcher.add("migrate_to_encrypted_storage",
                 app::command(migrate_to_encrypted_storage, arg<SecretText>("password")));
  dispatcher.add("change_encryption_password", app::command(change_encryption_password,
                                                            arg<SecretText>("oldPassword"),
                                                            arg<SecretText>("newPassword")));
}

void add_balances(app::Dispatcher& dispatcher) {
  using WalletId = std::optional<std::string>;
  dispatcher.add("get_balance", app::command(get_balance_for_current_mode));
  dispatcher.add("get_wallet_balance", app::command(get_wallet_balance_from_service, arg<WalletId>("walletId")));
  dispatcher.add("get_balance_stats", app::command(get_balance_stats, arg<WalletId>("walletId")));
  dispatcher.add("get_realtime_balance", app::command(get_realtime_balance));
  dispatcher.add("get_current_sol_balance", app::command(get_current_wallet_balance));
  dispatcher.add("update_wallet_sol_balance", app::command(update_wallet_sol_balance, arg<double>("balance")));
}

void add_trade_tables(app::Dispatcher& dispatcher) {
  dispatcher.add("get_closed_trades", app::command(get_closed_trades));
  dispatcher.add("get_closed_trades_count", app::command(get_closed_trades_count));
  dispatcher.add("get_closed_trades_paginated", app::command(get_closed_trades_paginated,
                                                             arg<std::uint64_t>("page"), arg<std::uint64_t>("pageSize")));
  dispatcher.add("get_trades_by_mint", app::command(get_trades_by_mint, arg<std::string>("mint")));
  dispatcher.add("get_transactions_by_mint", app::command(get_transactions_by_mint, arg<std::string>("mint")));
  dispatcher.add("get_trade_stats", app::command(get_trade_stats, arg<std::optional<std::string>>("mode")));
  dispatcher.add("clear_trades", app::command(clear_trades));
  dispatcher.add("reload_trades_from_database", app::command(reload_trades_from_database));
}

void add_fees(app::Dispatcher& dispatcher) {
  dispatcher.add("calculate_trade_fees_with_jupiter",
                 app::command(calculate_trade_fees_with_jupiter, arg<std::string>("mint"), arg<double>("amountSol"),
                              arg<bool>("isBuy"), arg<std::optional<std::uint8_t>>("tokenDecimals")));
  dispatcher.add("preview_trade_fees", app::command(trade::preview_trade_fees, arg<std::string>("mint"),
                                                    arg<double>("amountSol"), arg<bool>("isBuy")));
  dispatcher.add("get_jupiter_quote",
                 app::command(trade::get_jupiter_quote, arg<std::string>("inputMint"), arg<std::string>("outputMint"),
                              arg<std::string>("amount"), arg<std::uint32_t>("slippageBps")));
  dispatcher.add("debug_fee_calculations",
                 app::command(trade::debug_fee_calculations, arg<std::string>("mint"), arg<double>("amountSol"),
                              arg<double>("tokenPrice")));
  dispatcher.add("quick_fee_test", app::command(trade::quick_fee_test));
  dispatcher.add("test_jupiter_integration", app::command(trade::test_jupiter_integration, arg<std::string>("mint"),
                                                          arg<double>("amountSol")));
  dispatcher.add("get_simulation_fee_stats", app::command(get_simulation_fee_stats));
}

}  // namespace

void add_trade_account_commands(app::Dispatcher& dispatcher) {
  add_trade_execution(dispatcher);
  add_key_setup(dispatcher);
  add_balances(dispatcher);
  add_trade_tables(dispatcher);
  add_fees(dispatcher);
}

}  // namespace quorvel::modules::commands
