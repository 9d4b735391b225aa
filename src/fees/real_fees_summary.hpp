#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/json/fwd.hpp"

namespace quorvel::fees {

// The fees of one closed trade, from its stored swap results when it has them.
struct TradeFeeBreakdown {
  std::string trade_id;
  std::string mint;
  std::string symbol;
  std::optional<double> buy_fee_sol;
  std::optional<double> sell_fee_sol;
  double total_fee_sol = 0.0;
  double volume_sol = 0.0;
  bool has_jupiter_data = false;
};

// The real fees of the closed trades of the current trading mode.
struct RealFeesSummary {
  std::uint64_t total_trades_with_jupiter_data = 0;
  std::uint64_t total_trades = 0;
  double total_buy_fees_sol = 0.0;
  double total_sell_fees_sol = 0.0;
  double total_fees_sol = 0.0;
  double total_volume_sol = 0.0;
  double average_buy_fee_pct = 0.0;
  double average_sell_fee_pct = 0.0;
  std::vector<TradeFeeBreakdown> fee_breakdown;  // one per trade

  std::string to_json() const;
};

void write_json(utils::json::Writer& w, const TradeFeeBreakdown& row);
void write_json(utils::json::Writer& w, const RealFeesSummary& summary);

}  // namespace quorvel::fees
