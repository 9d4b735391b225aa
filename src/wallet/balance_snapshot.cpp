#include "wallet/balance_snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "solana/lamports.hpp"
#include "utils/log_text.hpp"
#include "utils/parse_number.hpp"
#include "wallet/balance_service.hpp"

namespace quorvel::wallet {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::core::realtime_balance"};

using records::TradeRecord;

constexpr std::int64_t kClosedTradesRead = 10'000;
constexpr std::size_t kClosedTradesShown = 5;
constexpr double kExitFeeRate = 0.005;
// The fee statistics of the snapshot are those of the simulation-balance
// wallet; the "default" wallet's fee log already sits in the trades' own fees.
constexpr const char* kFeeStatsWallet = "default_wallet";

runtime::Task<std::string> stored_trading_mode(const database::DatabasePool& pool) {
  const runtime::Result<config::TradingConfiguration> config = co_await pool.load_trading_configuration();
  if (!config.ok()) {
    kLog.warn("⚠️ [BALANCE-SNAPSHOT] Failed to get trading config: {}, using simulation", config.error());
    co_return std::string("simulation");
  }
  co_return config->global_config.trading_mode;
}

// Keeps the trades of `mode`, byte for byte.
std::vector<TradeRecord> open_trades_of(std::vector<TradeRecord> trades, const std::string& mode) {
  std::vector<TradeRecord> kept;
  for (TradeRecord& trade : trades) {
    if (trade.mode == mode) {
      kept.push_back(std::move(trade));
    } else {
      kLog.info("📊 [BALANCE-SNAPSHOT] Filtered out trade {} (mode: '{}')", utils::short_address(trade.id), trade.mode);
    }
  }
  return kept;
}

// What the snapshot reads of a closed trade. Only these three columns are
// read: whole trade records of 10,000 closed trades took the snapshot, which
// every balance request and buy check runs, past a third of a second.
struct ClosedTrade {
  std::string id;
  std::string mode;
  double pnl = 0.0;
};

std::string text_member(const nlohmann::json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The newest closed trades of every mode ('stemps' counting as closed); a
// failed read counts as none.
runtime::Task<std::vector<ClosedTrade>> read_closed_trades(const database::DatabasePool& pool) {
  const runtime::Result<std::vector<nlohmann::json>> rows = co_await pool.execute_custom_query(
      "SELECT id, mode, pnl FROM trades WHERE (status = 'closed' OR status = 'stemps') "
      "ORDER BY close_date DESC LIMIT ?1",
      {database::SqlValue(kClosedTradesRead)});
  std::vector<ClosedTrade> trades;
  if (!rows.ok()) co_return trades;
  trades.reserve(rows->size());
  for (const nlohmann::json& row : *rows) {
    const auto pnl = row.find("pnl");
    trades.push_back({text_member(row, "id"), text_member(row, "mode"),
                      pnl != row.end() && pnl->is_number() ? pnl->get<double>() : 0.0});
  }
  co_return trades;
}

// The closed figures over the trades of `mode`; returns how many there were.
std::size_t count_closed(records::BalanceSnapshot& s, const std::vector<ClosedTrade>& trades, const std::string& mode) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    const ClosedTrade& trade = trades[i];
    if (i < kClosedTradesShown) {
      kLog.info("📊 [BALANCE-SNAPSHOT-DEBUG] Closed trade {}: id={}, mode='{}', mode.len={}, pnl={:.4f}", i,
                utils::short_address(trade.id), trade.mode, trade.mode.size(), trade.pnl);
    }
    if (trade.mode != mode) {
      kLog.info("📊 [BALANCE-SNAPSHOT] Filtered out closed trade {} (mode: '{}' vs expected: '{}')",
                utils::short_address(trade.id), trade.mode, mode);
      continue;
    }
    ++kept;
    s.realized_pnl_sol += trade.pnl;
    if (trade.pnl > 0.0) ++s.winning_trades;
    if (trade.pnl < 0.0) ++s.losing_trades;
    s.best_trade_pnl = std::max(s.best_trade_pnl, trade.pnl);
    s.worst_trade_pnl = std::min(s.worst_trade_pnl, trade.pnl);
  }
  s.closed_trades = static_cast<std::int32_t>(kept);
  if (kept > 0) {
    s.win_rate = static_cast<double>(s.winning_trades) / static_cast<double>(kept) * 100.0;
    s.avg_trade_pnl = s.realized_pnl_sol / static_cast<double>(kept);
  }
  return kept;
}

// The unrealised result of one open trade at `price`. A partial trade is
// valued with the tokens it still holds plus what its sales brought, not
// with the tokens it first bought.
records::OpenTradeDetail value_open_trade(const TradeRecord& trade, double price, std::int64_t now) {
  records::OpenTradeDetail d;
  d.trade_id = trade.id;
  d.mint = trade.mint;
  d.symbol = trade.symbol;
  d.amount_sol = trade.amountSOL;
  d.buy_price = trade.buyPrice;
  d.current_price = price;
  d.estimated_fee_sol = trade.amountSOL * kExitFeeRate;
  d.duration_minutes = (now - trade.openDate) / 60'000;

  const double cost = trade.amountSOL + trade.total_fees_sol;
  if (trade.status == "partial") {
    d.unrealized_pnl_sol = trade.remaining_token_amount * price + trade.total_sold_sol - cost;
  } else if (trade.original_token_amount > 0.0) {
    d.unrealized_pnl_sol = trade.original_token_amount * price - cost;
  } else if (trade.buyPrice > 0.0 && std::isfinite(trade.buyPrice)) {
    d.unrealized_pnl_sol = trade.amountSOL / trade.buyPrice * price - cost;
  } else {
    // Neither a token amount nor a buy price to derive one: valued at cost
    // rather than letting an infinity or NaN into every total.
    kLog.warn("⚠️ [BALANCE-SNAPSHOT] Trade {} has no token amount and no buy price - valued at cost",
              utils::short_address(trade.id));
  }
  d.unrealized_pnl_pct = cost > 0.0 ? d.unrealized_pnl_sol / cost * 100.0 : 0.0;
  return d;
}

runtime::Task<double> closed_trade_fees(const database::DatabasePool& pool) {
  const runtime::Result<std::vector<nlohmann::json>> rows = co_await pool.execute_custom_query(
      "SELECT COALESCE(SUM(total_fees_sol), 0.0) as total_fees FROM trades WHERE status = 'closed'", {});
  if (!rows.ok() || rows->empty()) co_return 0.0;
  const auto total = rows->front().find("total_fees");
  if (total == rows->front().end() || !total->is_number()) co_return 0.0;
  co_return total->get<double>();
}

runtime::Task<double> total_fees(const BalanceContext& context) {
  const runtime::Result<records::BalanceStats> stats = co_await context.service->get_stats(kFeeStatsWallet);
  const double logged = stats.ok() ? lamports_text_to_sol(stats->total_fees_lamports) : 0.0;
  const double closed = co_await closed_trade_fees(*context.pool);
  co_return closed + logged;
}

void log_final(const records::BalanceSnapshot& s, double initial) {
  kLog.info("📊 [BALANCE-SNAPSHOT] === FINAL CALCULATION ===");
  kLog.info("📊 [BALANCE-SNAPSHOT] Initial balance: {:.8f} SOL", initial);
  kLog.info("📊 [BALANCE-SNAPSHOT] Realized P&L: {:.8f} SOL", s.realized_pnl_sol);
  kLog.info("📊 [BALANCE-SNAPSHOT] Unrealized P&L: {:.8f} SOL", s.unrealized_pnl_sol);
  kLog.info("📊 [BALANCE-SNAPSHOT] Total P&L: {:.8f} SOL", s.total_pnl_sol);
  kLog.info("📊 [BALANCE-SNAPSHOT] Total SOL: {:.8f} SOL", s.total_sol);
}

}  // namespace

double lamports_text_to_sol(std::string_view lamports) {
  return static_cast<double>(utils::parse_u64(lamports).value_or(0)) / solana::kLamportsPerSol;
}

runtime::Task<runtime::Result<records::BalanceSnapshot>> calculate_balance_snapshot(const BalanceContext& context,
                                                                  const BalanceUpdate& update) {
  const database::DatabasePool& pool = *context.pool;
  records::BalanceSnapshot s;
  s.timestamp = runtime::synced_now_ms();
  kLog.info("📊 [BALANCE-SNAPSHOT] === BALANCE CALCULATION START ===");
  const std::string mode = co_await stored_trading_mode(pool);
  kLog.info("📊 [BALANCE-SNAPSHOT] Trading mode: '{}'", mode);

  const runtime::Result<std::optional<double>> stored = co_await pool.get_initial_balance();
  if (!stored.ok()) co_return runtime::Result<records::BalanceSnapshot>::failure("Failed to get initial balance: " + stored.error());
  const double initial = stored->value_or(0.0);
  kLog.info("📊 [BALANCE-SNAPSHOT] Initial balance: {:.8f} SOL", initial);

  runtime::Result<database::TradeList> all_open = co_await pool.get_all_open_trades();
  database::TradeList read_open = all_open.ok() ? std::move(all_open).value() : database::TradeList{};
  const std::size_t open_read = read_open.size();
  const std::vector<TradeRecord> open = open_trades_of(std::move(read_open), mode);
  kLog.info("📊 [BALANCE-SNAPSHOT] Open trades: {} read, {} in mode '{}'", open_read, open.size(), mode);
  // An open trade holds what it cost: its SOL and the fees of its buy.
  for (const TradeRecord& trade : open) s.locked_sol += trade.amountSOL + trade.total_fees_sol;

  std::vector<ClosedTrade> closed = co_await read_closed_trades(pool);
  const std::size_t closed_read = closed.size();
  // A trade that closed between the two reads is in both: it counts once,
  // as the open one the first read saw, not as open and closed at once.
  std::unordered_set<std::string> open_ids;
  for (const TradeRecord& trade : open) open_ids.insert(trade.id);
  std::erase_if(closed, [&](const ClosedTrade& trade) { return open_ids.contains(trade.id); });
  const std::size_t closed_kept = count_closed(s, closed, mode);
  kLog.info("📊 [BALANCE-SNAPSHOT] Closed trades: {} read, {} in mode '{}'", closed_read, closed_kept, mode);

  double open_value = 0.0;
  for (const TradeRecord& trade : open) {
    const std::optional<records::TokenData> token = co_await cache::get_cached_token(trade.mint);
    const double price = token ? token->current_price : trade.buyPrice;
    records::OpenTradeDetail detail = value_open_trade(trade, price, s.timestamp);
    s.unrealized_pnl_sol += detail.unrealized_pnl_sol;
    open_value += detail.unrealized_pnl_sol + trade.amountSOL + trade.total_fees_sol;
    s.estimated_fees_sol += detail.estimated_fee_sol;
    s.open_trades_details.push_back(std::move(detail));
  }

  s.total_pnl_sol = s.realized_pnl_sol + s.unrealized_pnl_sol;
  // The stored real balance is the wallet read after each trade: it holds
  // the realised results and has already paid for the open trades, so their
  // cost is neither locked in it nor missing from it; they add their value.
  const bool real = mode == "real";
  s.total_sol = real ? initial + open_value : initial + s.realized_pnl_sol + s.unrealized_pnl_sol;
  log_final(s, initial);
  if (real) {
    s.available_sol = std::max(0.0, initial);
    kLog.info("💰 [BALANCE-SNAPSHOT-REAL] available_sol = {:.8f} SOL (initial_balance_sol {:.8f} - locked_sol {:.8f})",
              s.available_sol, initial, 0.0);
  } else {
    // Free SOL: what the open trades have not taken, without their unrealised
    // result, so that available + locked + unrealised is the total.
    s.available_sol = std::max(0.0, initial + s.realized_pnl_sol - s.locked_sol);
    kLog.info(
        "💰 [BALANCE-SNAPSHOT-SIM] available_sol = {:.8f} SOL (initial_balance_sol {:.8f} + realized_pnl_sol {:.8f} - "
        "locked_sol {:.8f})",
        s.available_sol, initial, s.realized_pnl_sol, s.locked_sol);
  }

  s.open_trades = static_cast<std::int32_t>(open.size());
  s.total_trades = s.open_trades + s.closed_trades;
  kLog.info("📊 [BALANCE-SNAPSHOT-STATS] Mode: '{}', Total: {}, Open: {}, Closed: {}, Win: {}, Lose: {}, WinRate: {:.1f}%",
            mode, s.total_trades, s.open_trades, s.closed_trades, s.winning_trades, s.losing_trades, s.win_rate);

  s.total_fees_sol = co_await total_fees(context);
  s.update_reason = update.reason();
  s.trading_mode = mode;
  co_return s;
}

}  // namespace quorvel::wallet
