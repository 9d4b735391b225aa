// The execution report of a sale of the whole position and, in simulation
// mode, the fees of one sell simulation. Report lines go to standard output.
#include "trading/sell/sale_estimate.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "database/closing_figures.hpp"
#include "fees/fees.hpp"
#include "log/log.hpp"
#include "records/held_tokens.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/console_line.hpp"
#include "utils/text.hpp"

namespace quorvel::trading {
namespace {

using utils::print_console;
using utils::print_console_line;

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

// Percentage points added to the configured slippage, not a factor: a setting of 10% is simulated
// as 15%, or 1500 bps.
constexpr double kSimulationExtraSlippagePct = 5.0;
// In SOL; a profit or loss no larger than this gives no meaningful fee percentage.
constexpr double kMinPnlForFeeShare = 0.000001;

// Takes a string piece because the box characters are several bytes long in UTF-8, which
// std::string's repeat constructor for a single char can't build.
std::string repeated(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

const std::string kRule = repeated("═", 63);
const std::string kTop = "╔" + repeated("═", 62);
const std::string kDivider = "╠" + repeated("═", 62);
const std::string kBottom = "╚" + repeated("═", 62);
const std::string kThinRule = repeated("─", 37);

std::string_view first(std::string_view text, std::size_t count) { return utils::first_code_points(text, count); }

// Converts a percentage to whole basis points, dropping the fraction: 12.345% becomes 1234. The
// negated comparison also sends NaN to 0, and large values are capped, since casting a double that
// doesn't fit the integer is undefined behaviour.
std::uint32_t basis_points(double percent) {
  const double bps = percent * 100.0;
  if (!(bps > 0.0)) return 0;
  if (bps >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(bps);
}

// Lists the bytes in decimal, so that a stray space or another letter case shows in the log:
// "real" gives [114, 101, 97, 108]. The cast to unsigned char keeps bytes above 127 from turning
// into huge numbers through sign extension.
std::string mode_bytes(std::string_view mode) {
  std::string out = "[";
  for (std::size_t i = 0; i < mode.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(static_cast<unsigned>(static_cast<unsigned char>(mode[i])));
  }
  return out + "]";
}

// The report's lines under one execution label.
struct Report {
  std::string label;

  void banner(std::string_view text) const { print_console("💸 [{}] {}", label, text); }
  void heading(std::string_view text) const { print_console("║[{}]  {}", label, text); }
  void line(std::string_view text) const { print_console("║   [{}] {}", label, text); }
};

// The sell simulation's fees, or the fixed estimate; printed as STEP 3 and 4.
runtime::Task<void> simulate_fees(const Report& r, const records::TradeRecord& trade, double price, double slippage_pct,
                                  SaleEstimate& sale, std::int64_t& duration_ms) {
  print_console_line("🎮 [SIMULATION-MODE] Using full Helius fee simulation");
  r.heading("🎭 STEP 3: HELIUS SIMULATION (SIMULATION MODE)");
  const std::int64_t fee_start = runtime::synced_now_ms();
  const fees::FeeCalculator calculator{fees::DynamicFeeCalculator(), fees::kFallbackPriorityFeeSol,
                                          fees::kFallbackNetworkFeeSol, slippage_pct};
  r.line("Request:");
  r.line(fmt::format("  Input Mint: {}...", first(trade.mint, 12)));
  r.line("  Output Mint: SOL");
  r.line(fmt::format("  Amount: {:.6f} tokens", sale.token_amount));
  r.line(fmt::format("  Slippage: {} bps ({:.2f}%)", basis_points(slippage_pct), slippage_pct));

  runtime::Result<fees::FeeCalculation> priced =
      co_await calculator.calculate_sell_fees_with_helius(trade.mint, sale.token_amount, slippage_pct, price);
  records::FeeBreakdown breakdown;
  // Either branch fills the breakdown, so the steps below need no second case. Only a successful
  // call sets the simulation, which is why the transaction and the program logs are printed under
  // a check.
  if (priced.ok()) {
    breakdown = priced->breakdown;
    sale.simulation = std::move(priced->simulation);
  } else {
    kLog.warn("⚠️ Helius sell simulation failed, using fallback: {}", priced.error());
    breakdown = fallback_sell_breakdown(sale.token_amount, price, slippage_pct);
  }
  // Measured after the fallback too, so a failed simulation still reports the time it took.
  duration_ms = runtime::synced_now_ms() - fee_start;

  r.line(fmt::format("Duration: {}ms", duration_ms));
  r.line("Success: true");
  r.line(fmt::format("Total Fee: {:.9f} SOL", breakdown.total_fees_sol));
  r.line(fmt::format("Priority Fee: {:.9f} SOL", breakdown.priority_fee_sol));
  r.line(fmt::format("Network Fee: {:.9f} SOL", breakdown.network_fee_sol));
  r.line(fmt::format("Slippage Impact: {:.9f} SOL", breakdown.slippage_impact_sol));
  r.line(fmt::format("Output SOL: {:.9f}", breakdown.net_amount_sol));
  if (sale.simulation) {
    if (sale.simulation->transaction_base64) r.line("Transaction (base64): " + *sale.simulation->transaction_base64);
    if (!sale.simulation->simulation_logs.empty()) {
      r.line("Program Logs:");
      for (const std::string& entry : sale.simulation->simulation_logs) print_console("║     [{}] {}", r.label, entry);
    }
  }
  print_console_line(kDivider);

  // The price per token after all deductions in the net amount: 0.9 SOL for 1000 tokens is 0.0009,
  // which against a trigger price of 0.001 is a difference of -10%. Without tokens or a positive
  // net amount the trigger price stands in, and the difference comes out as 0.
  const double simulated_price = breakdown.net_amount_sol > 0.0 && sale.token_amount > 0.0
                                     ? breakdown.net_amount_sol / sale.token_amount
                                     : price;
  const double price_diff = price > 0.0 ? (simulated_price - price) / price * 100.0 : 0.0;
  r.heading("⏱️  STEP 4: PRICE/TIME DELTA");
  r.line(fmt::format("Trigger Price: {:.12f}", price));
  r.line(fmt::format("Simulation Price: {:.12f}", simulated_price));
  r.line(fmt::format("Price Diff: {:.4f}%", price_diff));
  r.line(fmt::format("Time Diff: {}ms", duration_ms));
  print_console_line(kDivider);

  // Overwrites the net figure that estimate_sale had set equal to the gross one, so the gross P&L
  // must be known before this function runs. The breakdown is also kept as JSON beside the totals.
  sale.total_fees_sol = breakdown.total_fees_sol;
  sale.net_pnl_sol = sale.gross_pnl_sol - sale.total_fees_sol;
  sale.breakdown_text = breakdown.to_json();
  print_console("🎮 [SIMULATION-MODE] Full fees: {:.9f} SOL, net P&L: {:.9f} SOL", sale.total_fees_sol,
                sale.net_pnl_sol);
}

}  // namespace

// Gives the fees to record for the whole trade once this sale is done. A partly sold trade has
// fees stored from before, so they are added: 0.002 stored and 0.001 now make 0.003. For other
// trades the stored total is left out and the result is 0.001.
double fees_after_sale(const records::TradeRecord& trade, double sale_fees_sol) {
  if (!database::is_partly_sold(trade.status, trade.total_sold_sol)) return sale_fees_sol;
  return trade.total_fees_sol + sale_fees_sol;
}

// Estimates the fees with no network call, from the price and the fixed fallback fees. With 1000
// tokens at 0.001 and 10% slippage, the gross amount is 0.9 SOL and the slippage impact 0.1 SOL.
records::FeeBreakdown fallback_sell_breakdown(double tokens, double price, double slippage_pct) {
  records::FeeBreakdown b;
  b.input_amount_sol = 0.0;
  b.gross_amount_sol = tokens * price * (1.0 - slippage_pct / 100.0);
  b.quorvel_platform_fee_sol = records::kPlatformFeeRate * b.gross_amount_sol;
  b.priority_fee_sol = fees::kFallbackPriorityFeeSol;
  b.network_fee_sol = fees::kFallbackNetworkFeeSol;
  b.slippage_impact_sol = tokens * price - b.gross_amount_sol;
  // Slippage is not part of this total: it has already lowered the gross amount, and adding it
  // here would take it off the net amount twice.
  b.total_fees_sol = b.priority_fee_sol + b.quorvel_platform_fee_sol + b.network_fee_sol;
  // Not clamped, so it goes below zero when the fees exceed what a small sale brings in;
  // simulate_fees then falls back to the trigger price.
  b.net_amount_sol = b.gross_amount_sol - b.total_fees_sol;
  b.effective_price = tokens > 0.0 ? b.net_amount_sol / tokens : 0.0;
  return b;
}

// Works out the figures of a full sale and prints the report step by step; it sells nothing and
// writes nothing to the database. Both arguments are references used again after the fee
// simulation is awaited, so the caller must keep them alive until the task ends.
runtime::Task<SaleEstimate> estimate_sale(const std::string& trade_id, const SaleOrder& order) {
  const EvaluatedPosition& p = order.position;
  const records::TradeRecord& trade = p.trade;
  const std::int64_t start = runtime::synced_now_ms();
  const Report r{"SELL-" + std::string(first(trade_id, 8))};
  const bool real = is_real_trade(trade);
  const char* kind = real ? "REAL" : "SIMULATED";

  SaleEstimate sale;
  // This one amount feeds the gross value, the P&L and the fee simulation, so the figures of a
  // report agree with each other.
  sale.token_amount = records::held_token_amount(trade);
  const double gross_value = sale.token_amount * p.current_price;
  // 1000 tokens bought at 0.001 and now at 0.0015 give a gross value of 1.5 SOL and a gross P&L of
  // 0.5 SOL.
  sale.gross_pnl_sol = sale.token_amount * (p.current_price - trade.buyPrice);
  // Stays the net figure for a real sale, whose fees are not estimated here; a simulated one
  // replaces it in simulate_fees.
  sale.net_pnl_sol = sale.gross_pnl_sol;

  const std::string banner_rule = fmt::format("💸 [{}] {}", r.label, kRule);
  print_console_line(kRule);
  r.banner("*** SELL SIGNAL TRIGGERED ***");
  r.banner("Trade ID: " + trade_id);
  r.banner(fmt::format("Token: {} ({})", trade.symbol, first(trade.mint, 8)));
  print_console_line(banner_rule);
  r.banner("📊 PRICE FROM LIVE SOCKET FEED:");
  r.banner(fmt::format("   💰 Buy Price: {:.12f} SOL/token", trade.buyPrice));
  r.banner(fmt::format("   📈 Current Price (socket): {:.12f} SOL/token", p.current_price));
  r.banner(fmt::format("   📊 Price Change: {:.2f}%", p.current_profit_pct));
  r.banner(fmt::format("   🎯 Max Profit Reached: {:.2f}%", p.peak_profit_pct));
  print_console_line(banner_rule);
  r.banner("💰 AMOUNTS:");
  r.banner(fmt::format("   🪙 Tokens to Sell: {:.6f} tokens", sale.token_amount));
  r.banner(fmt::format("   💵 Initial Investment: {:.9f} SOL", trade.amountSOL));
  print_console_line(banner_rule);
  r.banner("🔥 REASON: " + order.reason);
  r.banner(fmt::format("⏰ Will execute {} sell and wait for Helius confirmation...", kind));

  print_console_line(kRule);
  print_console_line(kTop);
  r.heading("🔍 SELL EXECUTION START - DETAILED LOGGING ENABLED");
  print_console_line(kDivider);
  r.heading("📡 STEP 1: WEBSOCKET PRICE SNAPSHOT (SELL TRIGGER)");
  r.line(fmt::format("Mint: {}", first(trade.mint, 12)));
  r.line(fmt::format("Timestamp: {}", start));
  r.line(fmt::format("Price: {:.12f} SOL per token", p.current_price));
  r.line(fmt::format("Buy Price: {:.12f} SOL per token", trade.buyPrice));
  r.line(fmt::format("Current Profit: {:.2f}%", p.current_profit_pct));
  r.line("Source: live token stream (in-memory token cache)");
  print_console_line(kDivider);

  print_console("💸 [SELL-ENGINE] P&L CALCULATION DEBUG for trade {}:", first(trade_id, 8));
  print_console("💸   token_amount={:.9f}, current_price={:.9f}, buy_price={:.9f}", sale.token_amount, p.current_price,
                trade.buyPrice);
  print_console("💸   profit_loss_sol = {:.9f} * ({:.9f} - {:.9f}) = {:.9f}", sale.token_amount, p.current_price,
                trade.buyPrice, sale.gross_pnl_sol);
  print_console("💸   current_profit_pct={:.9f}%, amount_sol={:.9f}", p.current_profit_pct, trade.amountSOL);

  // Keeps its 0 for a real sale, which step 7 then prints as the duration.
  std::int64_t fee_duration_ms = 0;
  // A real sale skips steps 3 and 4, so its report goes from step 1 to step 5 with figures taken
  // at the trigger price.
  if (real) {
    print_console_line("⚡ [REAL-MODE] Skipping fee simulation - Jupiter Ultra will return actual amounts");
    print_console_line("   Jupiter Ultra handles: priority fees, network fees, slippage, MEV protection");
    print_console_line("   We'll use inputAmountResult/outputAmountResult from execution response");
    print_console_line(kDivider);
  } else {
    const double slippage_pct = p.config.global_config.slippage_percentage + kSimulationExtraSlippagePct;
    co_await simulate_fees(r, trade, p.current_price, slippage_pct, sale, fee_duration_ms);
  }

  r.heading("💸 STEP 5: FINAL FEES & P&L BREAKDOWN");
  r.line(fmt::format("Buy Price: {:.12f} SOL/token", trade.buyPrice));
  // The trigger price in both modes, matching the gross P&L; the simulated price of step 4 serves
  // for comparison only.
  r.line(fmt::format("Sell Price: {:.12f} SOL/token", p.current_price));
  r.line(fmt::format("Initial Investment: {:.9f} SOL", trade.amountSOL));
  r.line(fmt::format("Tokens Amount: {:.6f}", sale.token_amount));
  r.line(fmt::format("Gross Value: {:.9f} SOL", gross_value));
  r.line(kThinRule);
  r.line(fmt::format("Gross P&L: {:.9f} SOL ({:.2f}%)", sale.gross_pnl_sol, p.current_profit_pct));
  r.line(fmt::format("Total Fees: {:.9f} SOL", sale.total_fees_sol));
  // The percentage is taken on the initial investment: a net 0.45 SOL on 1 SOL prints 45.00%.
  r.line(fmt::format("Net P&L: {:.9f} SOL ({:.2f}%)", sale.net_pnl_sol, sale.net_pnl_sol / trade.amountSOL * 100.0));
  print_console_line(kDivider);

  // Uses the size of the P&L without its sign, so that a loss also gives a positive share: fees of
  // 0.001 on a loss of 0.05 are 2%. Near zero the quotient would explode or divide by zero, hence
  // the fixed 0.
  const double fee_pct = std::abs(sale.gross_pnl_sol) > kMinPnlForFeeShare
                             ? sale.total_fees_sol / std::abs(sale.gross_pnl_sol) * 100.0
                             : 0.0;
  print_console("💸 [SELL-ENGINE] SELL FEES RESULT: total_fees_sol={:.9f}, net_pnl={:.9f}, fee_percentage={:.2f}%",
                sale.total_fees_sol, sale.net_pnl_sol, fee_pct);

  // Taken before any sale is executed, so the total time in step 7 covers this estimate, including
  // the wait for the fee simulation.
  const std::int64_t close = runtime::synced_now_ms();
  r.heading("🎯 STEP 6: TRADE CLOSURE PREPARATION");
  r.line("Trade ID: " + trade_id);
  r.line("Sell Reason: " + order.reason);
  r.line("Mode: " + trade.mode);
  r.line(fmt::format("Ready for {} execution", kind));
  print_console_line(kBottom);

  print_console_line(kTop);
  r.heading("📊 STEP 7: EXECUTION TIME SUMMARY");
  r.line(fmt::format("Start Timestamp: {}", start));
  r.line(fmt::format("Close Timestamp: {}", close));
  r.line(fmt::format("Total Execution Time: {}ms", close - start));
  r.line(fmt::format("Helius Fees Duration: {}ms", fee_duration_ms));
  print_console_line(kBottom);

  print_console("🔍 [SELL-ENGINE] CHECKING MODE: trade.mode='{}' (len={}), comparing to 'real'", trade.mode,
                trade.mode.size());
  print_console("🔍 [SELL-ENGINE] Mode bytes: {}", mode_bytes(trade.mode));
  // Prints the answer is_real_trade gave above, the same value that chose between skipping and
  // simulating the fees.
  print_console("🔍 [SELL-ENGINE] Comparison result: trade.mode == 'real' = {}", real);
  co_return sale;
}

}  // namespace quorvel::trading
