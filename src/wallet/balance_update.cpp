/*
 * Carries the cause of a balance recalculation and renders it as one line of text. The factories
 * all fill the same three fields, so what amount means depends on kind: SOL for trades and syncs,
 * a price for a price change. reason() must therefore branch on kind before it prints amount.
 */
#include "wallet/balance_update.hpp"

#include <fmt/format.h>

#include "utils/log_text.hpp"

namespace quorvel::wallet {

BalanceUpdate BalanceUpdate::trade_opened(std::string trade_id, double amount_sol) {
  return {Kind::TradeOpened, std::move(trade_id), amount_sol};
}
BalanceUpdate BalanceUpdate::trade_closed(std::string trade_id, double pnl_sol) {
  return {Kind::TradeClosed, std::move(trade_id), pnl_sol};
}
BalanceUpdate BalanceUpdate::price_changed(std::string mint, double price) {
  return {Kind::PriceChanged, std::move(mint), price};
}
BalanceUpdate BalanceUpdate::balance_sync(double balance_sol) { return {Kind::BalanceSync, {}, balance_sol}; }
// Empty braces take the member defaults, which make the kind ManualRefresh.
BalanceUpdate BalanceUpdate::manual_refresh() { return {}; }

std::string BalanceUpdate::reason() const {
  switch (kind) {
    case Kind::TradeOpened: return fmt::format("Trade opened: {} ({:.4f} SOL)", subject, amount);
    case Kind::TradeClosed: return fmt::format("Trade closed: {} (P&L: {:.4f} SOL)", subject, amount);
    case Kind::PriceChanged: return fmt::format("Price update: {} @ {:.8f}", utils::short_address(subject), amount);
    case Kind::BalanceSync: return fmt::format("Balance sync: {:.4f} SOL", amount);
    case Kind::ManualRefresh: break;
  }
  return "Manual update";
}

}  // namespace quorvel::wallet
