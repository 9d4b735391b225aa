/*
 * Turns a stream message about the wallet's own buy or sell into updated figures on the matching
 * trade. Both entry points drop messages of another wallet or kind, load the mint's open real
 * trades, pick one and ask RealTxMonitor about the signature. Without a key, or when that query
 * fails for a reason other than a swap failed on chain, the stream's amounts are written through
 * the pool instead. A sell must also pass two gates before it is measured, because a running close
 * and a partial sale are handled elsewhere. The functions here keep no state between calls.
 */
#include "trading/own_tx_detector/own_tx_detector.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "config/env_store.hpp"
#include "log/log.hpp"
#include "records/held_tokens.hpp"
#include "swap/real_tx_monitor/real_tx_monitor.hpp"
#include "swap/real_tx_monitor/transaction_parse.hpp"
#include "trading/own_tx_detector/close_sales.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"
#include "utils/text.hpp"

namespace quorvel::trading::own_tx_detector {
namespace {

using database::RawTransaction;
using records::TradeRecord;
using swap::real_tx_monitor::RealTxMonitor;

const logging::Logger kLog{"quorvel_v2_lib::trading::own_tx_detector"};

constexpr double kAmountTolerance = 0.05;
constexpr double kApproximateFeeShare = 0.01;
constexpr const char* kRule = "═══════════════════════════════════════════════════════════════";

// Both entry points call this first and return success when it is false, so a message of another
// wallet or kind costs no database or network access.
bool is_own(const std::string& wallet, const RawTransaction& tx, const char* kind) {
  return tx.trader_public_key == wallet && tx.tx_type == kind;
}

// The signature and mint come from the stream, so they pass through printable before they reach
// the log. The price logged here is the message's own figure, which stream_price falls back on
// when there is no token amount.
void log_detection(const RawTransaction& tx, const char* kind, const char* fetching) {
  kLog.info("🎯 [OWN-TX-DETECTOR] Detected OUR {} transaction!", kind);
  kLog.info("   Signature: {}", utils::printable(tx.signature));
  kLog.info("   Mint: {}", utils::printable(tx.mint));
  kLog.info("   ⚠️ Websocket price (MARKET): {:.12f} SOL per token (IGNORED)", tx.price);
  kLog.info("   🔍 {}", fetching);
}

// The open real trades of the mint, newest first.
runtime::Task<runtime::Result<std::vector<TradeRecord>>> candidates(const database::DatabasePool& pool,
                                                           const std::string& mint) {
  // The filter below keeps the order in which the pool returns the trades. Both matching paths
  // take front() as the newest trade, so a change of that order would silently change which trade
  // gets the figures.
  runtime::Result<database::TradeList> open = co_await pool.get_open_trades_for_mint(mint);
  if (!open.ok()) co_return runtime::make_error("Failed to get open trades: " + open.error());
  std::vector<TradeRecord> real;
  for (TradeRecord& trade : *open) {
    // Simulated trades of the same mint are dropped here, so a real transaction cannot write its
    // amounts onto one of them. Moving the record out is fine because the list is local and not
    // read again.
    if (trade.mode == "real") real.push_back(std::move(trade));
  }
  co_return real;
}

// The result points into the caller's vector and is valid only while that vector lives unchanged.
// Null means that no trade carries the signature yet, which the callers treat as a reason to match
// in another way.
const TradeRecord* by_signature(const std::vector<TradeRecord>& trades, const std::string& signature) {
  for (const TradeRecord& trade : trades) {
    if (trade.signature == signature) return &trade;
  }
  return nullptr;
}

// The trade that the buy carried out: its own signature, else the first
// (newest) whose amount lies within 5 % of the buy's, else the newest.
const TradeRecord& match_buy(const std::vector<TradeRecord>& trades, const RawTransaction& tx) {
  // The signature is tried first because it identifies the trade exactly, while amounts can
  // coincide when the same mint was bought twice for similar sums.
  if (const TradeRecord* own = by_signature(trades, tx.signature)) {
    kLog.info("✅ [OWN-TX-DETECTOR] Matched trade {} by signature", utils::printable(own->id));
    return *own;
  }
  // The list must not be empty, since the last step takes front(); the caller checks this. The
  // returned reference points into the list.
  for (const TradeRecord& trade : trades) {
    // A trade of 0 SOL never matches: the ratio is undefined.
    if (!(trade.amountSOL > 0.0)) continue;
    // The deviation is measured against the trade's amount, not the transaction's. For a trade of
    // 0.1 SOL, a buy of 0.104 gives 0.004 / 0.1 = 0.04 and matches, while 0.106 gives 0.06 and the
    // search goes on.
    if (std::abs(trade.amountSOL - tx.sol_amount) / trade.amountSOL <= kAmountTolerance) {
      kLog.info("✅ [OWN-TX-DETECTOR] Matched trade {} by amount ({:.9f} SOL)", utils::printable(trade.id),
                trade.amountSOL);
      return trade;
    }
  }
  // Reached when neither signature nor amount fits, for example when the trade was stored with 0
  // SOL. The warning marks the update that follows as a guess.
  kLog.warn("⚠️ [OWN-TX-DETECTOR] No exact match by amount - using most recent trade");
  return trades.front();
}

// The price implied by the amounts exchanged: 0.5 SOL for 1,000 tokens gives 0.0005 SOL per token.
// Without a token amount the division is impossible, so the message's own price is used.
double stream_price(const RawTransaction& tx) { return tx.token_amount > 0.0 ? tx.sol_amount / tx.token_amount : tx.price; }

std::optional<std::string> helius_api_key() {
  std::optional<std::string> key = config::EnvStore::get(kHeliusApiKeyName);
  // A key that is not valid UTF-8 counts as not set, so the callers take their fallback instead of
  // handing it to the monitor.
  if (key && !utils::is_valid_utf8(*key)) return std::nullopt;
  return key;
}

// Writes the stream's amounts as if they were the executed ones, without separate fees. It is used
// when the chain gave no figures and must not be called for a swap that failed on chain.
runtime::Task<runtime::Status> approximate_buy(const database::DatabasePool& pool, const TradeRecord& trade,
                                      const RawTransaction& tx) {
  co_return co_await pool.update_trade_after_real_buy(trade.id, tx.signature, stream_price(tx), tx.token_amount,
                                                      tx.sol_amount);
}

// Worked example: a trade of 1.0 SOL sold for 1.2 SOL gives 1.2 - 1.0 - 0.012 = 0.188 SOL profit,
// which is 18.8 %. The share for fees is taken from the proceeds, not from the amount paid in.
runtime::Task<runtime::Status> approximate_sell(const database::DatabasePool& pool, const TradeRecord& trade,
                                       const RawTransaction& tx) {
  // One per cent of the proceeds stands for the fees.
  const double profit = tx.sol_amount - trade.amountSOL - kApproximateFeeShare * tx.sol_amount;
  // A trade stored with 0 SOL has no base for a percentage, so 0 is written rather than an
  // infinite or undefined number.
  const double profit_pct = trade.amountSOL > 0.0 ? profit / trade.amountSOL * 100.0 : 0.0;
  co_return co_await pool.update_trade_after_real_sell(trade.id, tx.signature, stream_price(tx), tx.sol_amount,
                                                       profit, profit_pct);
}

void print_buy_summary(const TradeRecord& trade, const RawTransaction& tx,
                       const swap::real_tx_monitor::BuyTransactionData& buy, double difference, double difference_pct) {
  const auto line = [](const std::string& text) { utils::print_console_line("✅ [OWN-TX-DETECTOR] " + text); };
  // Inner rules go through line and carry the detector's prefix, while the first and last rule of
  // the block are printed bare.
  const auto section = [&line] { line(kRule); };
  // The part of the spending that went into tokens. With 0.1 SOL spent and 0.002 SOL of fees, net
  // is 0.098 SOL; for 1,000 tokens the effective price printed below is 0.000098 SOL, against a
  // price of 0.0001 SOL with the fees included.
  const double net = buy.sol_spent - buy.total_fees;
  utils::print_console_line(kRule);
  line("*** HELIUS CONFIRMED REAL BUY DATA ***");
  section();
  line("Trade ID: " + utils::printable(trade.id));
  line("Token: " + utils::printable(trade.symbol) + " (" + utils::short_address(tx.mint) + ")");
  section();
  line(fmt::format("📡 Socket Price (market): {:.12f} SOL/token", tx.price));
  line(fmt::format("🎯 REAL Buy Price (actual): {:.12f} SOL/token", buy.buy_price));
  line(fmt::format("📉 Difference: {:.12f} SOL/token ({:.2f}%)", difference, difference_pct));
  section();
  line(fmt::format("💰 SOL Spent: {:.9f} SOL", buy.sol_spent));
  line(fmt::format("🪙 Tokens Received: {:.6f}", buy.tokens_received));
  line(fmt::format("💲 Price Paid: {:.12f} SOL/token", buy.buy_price));
  section();
  line(fmt::format("⚡ Priority Fee: {:.9f} SOL", buy.priority_fee));
  line(fmt::format("🌐 Network Fee: {:.9f} SOL", buy.network_fee));
  line(fmt::format("🏦 Pump API Fee: {:.9f} SOL", buy.pump_fee));
  line(fmt::format("💰 TOTAL FEES: {:.9f} SOL ({:.2f}%)", buy.total_fees, buy.total_fees / buy.sol_spent * 100.0));
  section();
  line(fmt::format("💵 Net SOL for tokens: {:.9f} SOL", net));
  line(fmt::format("💎 Effective token price: {:.12f} SOL/token",
                   buy.tokens_received > 0.0 ? net / buy.tokens_received : 0.0));
  section();
  line("📊 Trade updated with REAL blockchain data!");
  line("P&L calculations will now be 100% ACCURATE");
  utils::print_console_line(kRule);
}

// A positive difference means that the wallet paid more than the stream's price: 0.000011 against
// 0.00001 SOL gives 10 %. The function reports only; trade is the record as read before the
// measurement and serves for the id and symbol.
void report_buy(const TradeRecord& trade, const RawTransaction& tx, const swap::real_tx_monitor::BuyTransactionData& buy) {
  const double difference = buy.buy_price - tx.price;
  const double difference_pct = difference / tx.price * 100.0;
  print_buy_summary(trade, tx, buy, difference, difference_pct);
  kLog.info("✅ [OWN-TX-DETECTOR] REAL BUY DATA from Helius:");
  kLog.info("   🎯 REAL buy price: {:.12f} SOL per token", buy.buy_price);
  kLog.info("   📊 Websocket price: {:.12f} SOL per token", tx.price);
  kLog.info("   📉 Price difference: {:.2f}%", difference_pct);
  kLog.info("   💰 REAL SOL spent: {:.9f}", buy.sol_spent);
  kLog.info("   🪙 REAL tokens received: {:.6f}", buy.tokens_received);
  kLog.info("   💸 Total fees: {:.9f} SOL", buy.total_fees);
  kLog.info("🚀 [OWN-TX-DETECTOR] Trade updated with REAL blockchain data! P&L will now be ACCURATE");
}

// The buy figures come from the trade as read before the measurement, the sell and P&L figures
// from the monitor. Nothing is calculated or written here.
void report_sell(const TradeRecord& trade, const swap::real_tx_monitor::SellTransactionData& sell) {
  kLog.info("✅ [OWN-TX-DETECTOR] REAL SELL DATA from Helius:");
  kLog.info("   📊 BUY DATA:");
  kLog.info("      Buy price: {:.12f} SOL per token", trade.buyPrice);
  kLog.info("      Buy value: {:.9f} SOL", trade.amountSOL);
  kLog.info("   📊 SELL DATA (from blockchain):");
  kLog.info("      🎯 REAL sell price: {:.12f} SOL per token", sell.sell_price);
  kLog.info("      💰 REAL SOL received: {:.9f}", sell.sol_received);
  kLog.info("      💸 Total fees: {:.9f} SOL", sell.total_fees);
  kLog.info("      📉 Slippage: {:.9f} SOL", sell.slippage);
  kLog.info("   📊 P&L CALCULATION:");
  kLog.info("      Gross P&L: {:.9f} SOL", sell.gross_pnl);
  kLog.info("      🎯 NET P&L: {:.9f} SOL ({:.2f}%)", sell.net_pnl, sell.pnl_pct);
  kLog.info("");
  kLog.info("🚀 [OWN-TX-DETECTOR] Trade closed with REAL blockchain P&L - 100% ACCURATE!");
  if (sell.pnl_pct > 0.0) {
    // The plus sign is part of the text because the format prints none for positive numbers; a
    // negative one brings its own minus sign.
    kLog.info("   ✅ PROFIT: +{:.2f}%", sell.pnl_pct);
  } else {
    kLog.info("   ❌ LOSS: {:.2f}%", sell.pnl_pct);
  }
}

// A failed swap moved nothing: no figures of it are written.
bool failed_on_chain(const std::string& error) { return error.starts_with(swap::real_tx_monitor::kFailedOnChain); }

}  // namespace

// The arguments are taken by value so that the coroutine owns them while it is suspended on the
// pool and the network; references could outlive the caller's objects.
runtime::Task<runtime::Status> detect_own_buy_transaction(std::string wallet, RawTransaction tx, database::DatabasePool pool) {
  if (!is_own(wallet, tx, "buy")) co_return runtime::Status{};
  log_detection(tx, "BUY", "Fetching REAL price from Helius...");
  const runtime::Result<std::vector<TradeRecord>> trades = co_await candidates(pool, tx.mint);
  if (!trades.ok()) co_return runtime::Status::failure(trades.error());
  // A buy without a matching open trade, such as one made by hand, is no error here. The sell
  // counterpart returns a failure in the same situation.
  if (trades->empty()) {
    kLog.warn("⚠️ [OWN-TX-DETECTOR] No pending trade found for mint {}", utils::printable(tx.mint));
    co_return runtime::Status{};
  }
  // The check above ensures the non-empty list that match_buy needs. The record is copied, so it
  // no longer depends on the list.
  const TradeRecord trade = match_buy(*trades, tx);
  const std::optional<std::string> key = helius_api_key();
  if (!key) {
    kLog.error("❌ [OWN-TX-DETECTOR] HELIUS_API_KEY not set - cannot get real price!");
    kLog.error("   Falling back to websocket price (INACCURATE)");
    co_return co_await approximate_buy(pool, trade, tx);
  }
  const RealTxMonitor monitor(pool, *key, wallet);
  const runtime::Result<swap::real_tx_monitor::BuyTransactionData> buy =
      co_await monitor.process_buy_transaction(trade.id, tx.mint, trade.symbol, tx.signature);
  if (!buy.ok()) {
    kLog.error("❌ [OWN-TX-DETECTOR] Failed to fetch real data from Helius: {}", buy.error());
    // This test must stay ahead of the fallback, otherwise the amounts of a swap that never took
    // effect would be written to the trade as an executed buy.
    if (failed_on_chain(buy.error())) co_return runtime::Status::failure(buy.error());
    kLog.error("   Falling back to websocket approximation (INACCURATE)");
    co_return co_await approximate_buy(pool, trade, tx);
  }
  report_buy(trade, tx, *buy);
  co_return runtime::Status{};
}

runtime::Task<runtime::Status> process_own_sell_transaction(std::string wallet, RawTransaction tx,
                                                   database::DatabasePool pool) {
  if (!is_own(wallet, tx, "sell")) co_return runtime::Status{};
  log_detection(tx, "SELL", "Fetching REAL sell data from Helius...");
  // Asked before the trades are read, because a sale that a close has registered may not have its
  // signature on any trade yet. The newest-trade fallback below would then pick a trade for it,
  // possibly the wrong one, and measure a sale that the close records itself.
  if (const std::optional<std::string> closing = close_sale_trade(tx.mint, tx.signature)) {
    kLog.info("ℹ️ [OWN-TX-DETECTOR] Sell {} belongs to our own close of trade {} - left to the close",
              utils::printable(tx.signature), utils::printable(*closing));
    co_return runtime::Status{};
  }
  const runtime::Result<std::vector<TradeRecord>> trades = co_await candidates(pool, tx.mint);
  if (!trades.ok()) co_return runtime::Status::failure(trades.error());
  // Returned as a failure, unlike a buy without a trade: tokens of the wallet were sold and there
  // is no open real trade to book the proceeds on.
  if (trades->empty()) co_return runtime::Status::failure("No open trade found for SELL of mint " + tx.mint);
  const TradeRecord* own = by_signature(*trades, tx.signature);
  // Amounts are not compared here as they are for buys, because the proceeds of a sale differ from
  // the amount paid in. Without a signature match the newest trade is taken.
  const TradeRecord trade = own != nullptr ? *own : trades->front();
  kLog.info("✅ [OWN-TX-DETECTOR] Matched trade {} for SELL", utils::printable(trade.id));
  const double held = records::held_token_amount(trade);
  // With 1,000 tokens held the limit is 990: a sale of 980 is left alone, one of 995 goes on and
  // closes the trade. A held amount of 0 gives nothing to compare with, so the sale is then
  // treated as a full one.
  if (held > 0.0 && tx.token_amount < kFullSellShare * held) {
    kLog.info("ℹ️ [OWN-TX-DETECTOR] Partial sell of trade {} ({:.6f} of {:.6f} tokens) - left to the sell engine",
              utils::printable(trade.id), tx.token_amount, held);
    co_return runtime::Status{};
  }
  const std::optional<std::string> key = helius_api_key();
  if (!key) {
    kLog.error("❌ [OWN-TX-DETECTOR] HELIUS_API_KEY not set - cannot get real sell price!");
    kLog.error("   Falling back to websocket price (INACCURATE P&L)");
    // The fallback records the sale from the stream message with the estimated fee share, so the
    // trade does not stay open merely because the key is missing.
    co_return co_await approximate_sell(pool, trade, tx);
  }
  const RealTxMonitor monitor(pool, *key, wallet);
  const runtime::Result<swap::real_tx_monitor::SellTransactionData> sell =
      co_await monitor.process_sell_transaction(trade.id, tx.signature);
  if (!sell.ok()) {
    kLog.error("❌ [OWN-TX-DETECTOR] Failed to fetch real sell data from Helius: {}", sell.error());
    // As for buys, a sale that failed on chain ends here, before the fallback could record
    // proceeds that the wallet never received.
    if (failed_on_chain(sell.error())) co_return runtime::Status::failure(sell.error());
    kLog.error("   Falling back to websocket approximation (INACCURATE P&L)");
    co_return co_await approximate_sell(pool, trade, tx);
  }
  report_sell(trade, *sell);
  co_return runtime::Status{};
}

}  // namespace quorvel::trading::own_tx_detector
