#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

// Values that the trade methods of Database answer besides whole trades.
namespace quorvel::database {

// The amounts of one trade that a take-profit sale works from; a NULL token
// amount or highest change reads as 0.
struct TradeAmounts {
  double buy_price = 0.0;
  double amount_sol = 0.0;
  double original_token_amount = 0.0;
  double remaining_token_amount = 0.0;
  double max_change_pct = 0.0;
};

// The trade summary the front end shows. "partial" trades count as open.
struct TradeStats {
  std::int64_t total = 0;
  std::int64_t openCount = 0;
  std::int64_t closedCount = 0;
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  double winRate = 0.0;  // percent of closed trades
  double realizedPnl = 0.0;
  double openPnl = 0.0;
  double totalPnl = 0.0;

  // Compact text, keys in the order above.
  std::string to_json() const;
  // Keys in ascending order.
  nlohmann::json to_value() const;

  bool operator==(const TradeStats&) const = default;
};

void write_json(utils::json::Writer& w, const TradeStats& stats);

// The open and partial trades with the newest stored price of their tokens,
// and the totals over every trade.
struct TradingCacheData {
  std::map<std::string, records::TradeRecord> trades;  // by trade id
  std::map<std::string, double> latest_prices;        // by mint
  std::int64_t total_trades = 0;
  std::uint64_t open_trades = 0;
  std::int64_t closed_trades = 0;
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  double win_rate = 0.0;
  double realized_pnl = 0.0;
  double open_pnl = 0.0;
  double total_pnl = 0.0;
  std::int64_t last_updated = 0;  // milliseconds, taken when the load starts
};

}  // namespace quorvel::database
