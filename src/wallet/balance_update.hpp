#pragma once

#include <string>

namespace quorvel::wallet {

// Why a balance snapshot is recalculated. The payload only names the cause
// in the snapshot's reason text and in the manager's events; it never
// changes a figure.
struct BalanceUpdate {
  enum class Kind { TradeOpened, TradeClosed, PriceChanged, BalanceSync, ManualRefresh };

  Kind kind = Kind::ManualRefresh;
  std::string subject;  // the trade id, or the mint of a price change
  double amount = 0.0;  // SOL traded, profit or loss, price, or balance

  static BalanceUpdate trade_opened(std::string trade_id, double amount_sol);
  static BalanceUpdate trade_closed(std::string trade_id, double pnl_sol);
  static BalanceUpdate price_changed(std::string mint, double price);
  static BalanceUpdate balance_sync(double balance_sol);
  static BalanceUpdate manual_refresh();

  // "Trade opened: t1 (1.0000 SOL)", "Price update: Mint1234 @ 0.00001200",
  // "Manual update", ...
  std::string reason() const;
};

}  // namespace quorvel::wallet
