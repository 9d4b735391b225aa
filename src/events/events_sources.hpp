#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/balance_records.hpp"
#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::events {

// Trade counts and profit totals over the trades of every mode, as the
// pool's read worker answers them.
struct TradeStats {
  std::int64_t total = 0;
  std::int64_t openCount = 0;    // "open" or "partial"
  std::int64_t closedCount = 0;  // "closed"
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  double winRate = 0.0;  // percent of closedCount; 0 without a closed trade
  double realizedPnl = 0.0;
  double openPnl = 0.0;
  double totalPnl = 0.0;
};

// Stored token and transaction counts.
struct DatabaseCounts {
  std::int64_t tokens = 0;
  std::int64_t transactions = 0;
  std::int64_t active_tokens_24h = 0;  // distinct mints traded in the last 24 hours
};

// What the event emitters read through the database pool.
class EventPoolReads {
 public:
  virtual ~EventPoolReads() = default;
  // Never fails: a failed query or a lost reply gives all zeros.
  virtual runtime::Task<TradeStats> get_trade_stats() const = 0;
  virtual runtime::Task<runtime::Result<DatabaseCounts>> get_token_stats() const = 0;
  // Trades whose status is "open" or "partial", newest first.
  virtual runtime::Task<runtime::Result<std::vector<records::TradeRecord>>> get_open_trades() const = 0;
  virtual runtime::Task<runtime::Result<std::int64_t>> get_closed_trades_count() const = 0;
  // Open, then partial, then closed trades, newest first within each.
  virtual runtime::Task<runtime::Result<std::vector<records::TradeRecord>>> list_trades() const = 0;
  // The portfolio statistics computed over the pool, in their JSON form.
  virtual runtime::Task<runtime::Result<nlohmann::json>> calculate_portfolio_stats() const = 0;
};

// The real-time balance manager as the trades update uses it.
class EventBalanceSource {
 public:
  virtual ~EventBalanceSource() = default;
  // The snapshot recalculated as a manual update.
  virtual runtime::Task<runtime::Result<records::BalanceSnapshot>> recalculate_manual_update() const = 0;
};

// Start-up publishes these once the pool and the balance manager exist; each
// getter gives null before (or after a reset to null).
std::shared_ptr<const EventPoolReads> get_event_pool();
void set_event_pool(std::shared_ptr<const EventPoolReads> pool);
std::shared_ptr<const EventBalanceSource> get_event_balance_source();
void set_event_balance_source(std::shared_ptr<const EventBalanceSource> source);

}  // namespace quorvel::events
