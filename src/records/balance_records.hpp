#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/json/fwd.hpp"

namespace quorvel::records {

// The balance service's row of one wallet. Lamport amounts are decimal text.
struct WalletBalance {
  std::string wallet_id = "default";
  std::string mode = "SIMULATION";  // "SIMULATION" or "REAL"
  std::string available_lamports = "0";
  std::string locked_lamports = "0";
  std::string total_lamports = "0";
  std::int64_t last_updated = 0;               // milliseconds, synchronised clock
  std::optional<std::int64_t> last_rpc_sync;   // none until reconciled on chain

  // One row of the balance table as the pool's custom query gives it. A key
  // that is missing or of another JSON kind takes the field's default, so
  // this never fails; strings are taken as they are.
  static WalletBalance from_json_value(const nlohmann::json& row);
  nlohmann::json to_value() const;

  bool operator==(const WalletBalance&) const = default;
};

enum class FeeType { Exchange, Network, Slippage };

// The sum of one fee kind in the fee log.
struct FeeLogEntry {
  FeeType fee_type = FeeType::Exchange;
  std::string amount_lamports = "0";  // decimal text, "-" first when negative
  std::string description;

  std::string to_json() const;
  nlohmann::json to_value() const;
};

// Profit and fee totals of one wallet.
struct BalanceStats {
  std::string total_pnl_lamports = "0";
  std::string realized_pnl_lamports = "0";
  std::string unrealized_pnl_lamports = "0";
  std::string total_fees_lamports = "0";
  std::vector<FeeLogEntry> fee_breakdown;

  std::string to_json() const;
  nlohmann::json to_value() const;
};

// One open trade inside a balance snapshot.
struct OpenTradeDetail {
  std::string trade_id;
  std::string mint;
  std::string symbol;
  double amount_sol = 0.0;
  double buy_price = 0.0;
  double current_price = 0.0;
  double unrealized_pnl_sol = 0.0;
  double unrealized_pnl_pct = 0.0;
  double estimated_fee_sol = 0.0;
  std::int64_t duration_minutes = 0;

  std::string to_json() const;
  nlohmann::json to_value() const;
};

// The SOL balance of the current trading mode. A default snapshot has no
// closed trade: its best and worst results stay at the infinities that the
// running maximum and minimum start from, and are written as null.
struct BalanceSnapshot {
  double available_sol = 0.0;
  double locked_sol = 0.0;
  double total_sol = 0.0;
  double realized_pnl_sol = 0.0;
  double unrealized_pnl_sol = 0.0;
  double total_pnl_sol = 0.0;
  double total_fees_sol = 0.0;
  double estimated_fees_sol = 0.0;
  std::int32_t total_trades = 0;
  std::int32_t open_trades = 0;
  std::int32_t closed_trades = 0;
  std::int32_t winning_trades = 0;
  std::int32_t losing_trades = 0;
  double win_rate = 0.0;
  double best_trade_pnl = -std::numeric_limits<double>::infinity();
  double worst_trade_pnl = std::numeric_limits<double>::infinity();
  double avg_trade_pnl = 0.0;
  std::vector<OpenTradeDetail> open_trades_details;
  std::int64_t timestamp = 0;
  std::string update_reason;
  std::string trading_mode = "simulation";  // "simulation" or "real"

  std::string to_json() const;
  nlohmann::json to_value() const;
};

void write_json(utils::json::Writer& w, const WalletBalance& balance);
void write_json(utils::json::Writer& w, FeeType type);
void write_json(utils::json::Writer& w, const FeeLogEntry& entry);
void write_json(utils::json::Writer& w, const BalanceStats& stats);
void write_json(utils::json::Writer& w, const OpenTradeDetail& detail);
void write_json(utils::json::Writer& w, const BalanceSnapshot& snapshot);

}  // namespace quorvel::records
