/*
 * Sells the due take-profit steps of a trade and records each sale, with separate paths for
 * selling and for catching up on a record that failed. run_take_profit_steps picks and sizes the
 * steps; a simulated one goes straight to record_step, a real one through sell_step_real and
 * settle_step first. settle_kept_step and settle_stored_step enter at settle_step with an earlier
 * result, from memory or from the row, so they sell nothing. record_step replaces the caller's
 * trade with a fresh read, so nothing may point into trade.steps across that call.
 */
#include "trading/sell/take_profit_steps.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "swap/exact_pnl.hpp"
#include "trading/buy/execution_amounts.hpp"
#include "trading/orders/real_sale.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "trading/sell/engine_sale_hold.hpp"
#include "trading/sell/sale_estimate.hpp"
#include "trading/sell/stored_sale.hpp"
#include "trading/sell/token_account_closure.hpp"
#include "utils/console_line.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

bool is_pending(const records::TradeStep& step) { return step.status == "pending"; }

// Counts steps that are sold but not recorded as well, since they keep the pending status.
std::size_t pending_count(const records::TradeRecord& trade) {
  return static_cast<std::size_t>(std::count_if(trade.steps.begin(), trade.steps.end(), is_pending));
}

// A negative, infinite or NaN remainder counts as nothing to sell.
double available_tokens(const records::TradeRecord& trade) {
  const double remaining = trade.remaining_token_amount;
  return std::isfinite(remaining) && remaining >= 0.0 ? remaining : 0.0;
}

// What one step sells: on the last pending step all that is left, else its
// share of the bought amount, never more than is left.
double step_token_amount(const records::TradeRecord& trade, const records::TradeStep& step, bool last) {
  // With 1000 tokens bought and 600 left, a 25 % step sells 250; with only 100 left it sells those
  // 100. The base is the bought amount, so earlier steps do not shrink the share of later ones.
  // Only when no bought amount is known is the share taken from what is left.
  const double available = available_tokens(trade);
  if (last) return available;
  const double base = trade.original_token_amount > 0.0 ? trade.original_token_amount : trade.remaining_token_amount;
  const double share = step.sell_percentage / 100.0 * base;
  return std::isnan(share) ? available : std::min(available, share);
}

// What a step's record stores: the sale's price and the SOL it brought.
struct StepFigures {
  double price = 0.0;
  double sol_amount = 0.0;
};

// Whether a step's record went through, and how the tick goes on after it.
struct StepRecord {
  // The defaults describe a failed record, so an empty StepRecord{} both reports the failure and
  // ends the tick.
  bool recorded = false;
  StepsOutcome outcome = StepsOutcome::Ended;
};

// Records the step, reads the trade back and tells the front end. A record
// that failed, or a trade that could not be read back, ends the tick: a
// later step would be sized from tokens that may be sold already.
runtime::Task<StepRecord> record_step(const SaleContext& sale, records::TradeRecord& trade, const StepSale& step,
                                        const StepFigures& figures, std::optional<std::string> raw,
                                        std::optional<double> fee, bool real) {
  // The sale is already done, or simulated, at this point; this call only writes it down.
  const runtime::Status recorded = co_await sale.pool->execute_take_profit_step(
      database::TakeProfitSale{sale.trade_id, step.step_id, figures.price, figures.sol_amount, std::move(raw), fee});
  if (!recorded.ok()) {
    kLog.error("[TAKE-PROFIT] Failed to execute step {} for trade {}: {}", step.number, sale.trade_id,
               recorded.error());
    co_return StepRecord{};
  }
  const auto read = co_await sale.pool->get_trade_by_id(sale.trade_id);
  if (!read.ok()) {
    // The step is recorded although the read failed, so the event still goes out, but the tick
    // ends below because the caller's trade is out of date.
    kLog.warn("[TAKE-PROFIT] Error checking trade status after step: {}", read.error());
  } else if (!read->has_value()) {
    co_return StepRecord{true, StepsOutcome::Ended};
  } else {
    // Overwrites the caller's trade, including its list of steps; references into the old list are
    // invalid from here on.
    trade = std::move(**read);
    if (trade.status == "closed") {
      if (real) utils::print_console_line("✅ [TP-COMPLETE] Jupiter Ultra handles ATA closure automatically");
      co_return StepRecord{true, StepsOutcome::Ended};
    }
  }
  // Not reached when the trade is closed or gone. The payload carries the figures the step was
  // sized with, not the executed ones in the record.
  if (sale.events) {
    const nlohmann::json payload{{"current_pct", step.profit_pct},   {"price", step.price},
                                 {"sell_percentage", step.sell_percentage}, {"sol_amount", step.sol_amount},
                                 {"step", step.number},              {"target_pct", step.target_pct},
                                 {"trade_id", sale.trade_id}};
    (void)sale.events->emit("take-profit-executed", payload);
  }
  co_return StepRecord{true, read.ok() ? StepsOutcome::Continue : StepsOutcome::Ended};
}

// From the real step's result on: fee, signature, executed amounts, refresh,
// record with the fee and the result. The record takes the executed amounts
// when they can be read, the estimate only when they cannot. A result
// without a signature records nothing and ends the tick.
runtime::Task<StepRecord> settle_step(const SaleContext& sale, records::TradeRecord& trade, const StepSale& step,
                                      const nlohmann::json& result) {
  // The same text serves to read the fee and as the raw response of the record.
  const std::string raw = compact_json(result);
  const std::optional<double> fee = swap::extract_fee_sol_from_jupiter_data(raw);
  if (fee) kLog.info("💰 [SELL-FEE-EXTRACTED] {:.9f} SOL (from Jupiter response)", *fee);
  const std::optional<std::string> signature = sale_signature(result);
  // Returning unrecorded leaves a kept step in place, so the result is not dropped.
  if (!signature) {
    kLog.error("❌ [TAKE-PROFIT] No signature in response");
    co_return StepRecord{};
  }
  kLog.info("✅ [TAKE-PROFIT] Jupiter Ultra partial sell successful: {}", *signature);
  const runtime::Result<ExecutionAmounts> executed =
      co_await parse_jupiter_execution_amounts(result, trade.mint, *sale.pool, step.sol_amount);
  // Starts from the estimate and is replaced as a whole, so that price and SOL amount come from
  // the same source.
  StepFigures figures{step.price, step.sol_amount};
  if (!executed.ok()) {
    kLog.warn("⚠️ [TAKE-PROFIT] Failed to extract Jupiter data: {}", executed.error());
  } else {
    figures = {executed->sell_price, executed->sol_received};
    kLog.info("✅ [TAKE-PROFIT] Step executed - {} tokens sold for {} SOL ({:+.2f}%)", executed->tokens_sold,
              executed->sol_received, executed->pnl_pct);
    // Only a refresh of the balance: a missing key or a failed call does not hold up the record
    // that follows.
    if (std::optional<std::string> key = wallet::get_cached_public_key()) {
      const runtime::Status refreshed = co_await refresh_balance_after_sale(sale, std::move(*key));
      if (refreshed.ok()) {
        kLog.info("✅ [TAKE-PROFIT] RPC balance refreshed");
      } else {
        kLog.warn("⚠️ [TAKE-PROFIT] Failed to refresh RPC: {}", refreshed.error());
      }
    }
  }
  co_return co_await record_step(sale, trade, step, figures, raw, fee, true);
}

// Up to the sale, a failure returns Continue, because nothing was sold: the step stays pending and
// the next steps still get their turn. From the sale on, the outcome comes from the record.
runtime::Task<StepsOutcome> sell_step_real(const SaleContext& sale, records::TradeRecord& trade, const StepSale& step,
                                           double tokens, std::optional<KeptStep>& kept) {
  kLog.info("🚀 [TAKE-PROFIT] REAL MODE - Executing partial sell through Jupiter Ultra API v3...");
  const auto config = co_await sale.pool->get_global_trading_config();
  if (!config.ok()) {
    kLog.error("❌ [TAKE-PROFIT] Failed to get trading config: {}", config.error());
    co_return StepsOutcome::Continue;
  }
  if (!config->has_value()) {
    kLog.error("❌ [TAKE-PROFIT] No trading config found");
    co_return StepsOutcome::Continue;
  }
  if (!wallet::get_cached_public_key() || !wallet::get_cached_private_key()) {
    kLog.error("❌ [TAKE-PROFIT] Wallet not unlocked - keys missing");
    co_return StepsOutcome::Continue;
  }
  // The hold is a local variable, so it lives through the sale, the store and the record that
  // follow.
  const runtime::Result<std::optional<EngineSaleHold>> hold = co_await EngineSaleHold::take(sale, trade.mint, "TAKE-PROFIT");
  if (!hold.ok()) {
    kLog.error("❌ [TAKE-PROFIT] {}", hold.error());
    co_return StepsOutcome::Continue;
  }
  // Getting no hold is not an error, but the tick ends, since the other exits would sell the same
  // tokens.
  if (!hold->has_value()) co_return StepsOutcome::Ended;
  runtime::Result<nlohmann::json> sold = co_await trading::execute_real_sell_trade(trade.mint, trade.symbol, trade.name, tokens,
                                                                           trade.buyPrice, sale.trade_id,
                                                                           trading::RealSaleSize::UpTo);
  if (!sold.ok()) {
    kLog.error("❌ [TAKE-PROFIT] Jupiter Ultra error: {}", sold.error());
    co_return StepsOutcome::Continue;
  }
  // Kept in memory before the store is tried, so that settle_kept_step has the result even if the
  // database takes neither the store nor the record.
  if (std::optional<UnrecordedSale> mark = (*hold)->record(*sold)) kept.emplace(KeptStep{step, *sold, std::move(*mark)});
  // The price and amount stored here are the estimate; settle_stored_step falls back on them when
  // the executed amounts cannot be read.
  const runtime::Status stored = co_await store_real_step(*sale.pool, sale.trade_id, step.step_id,
                                                 sale_signature(*sold).value_or(""), step.price, step.sol_amount,
                                                 compact_json(*sold));
  // A failed store is only logged, since the record can still succeed from the result in memory.
  if (!stored.ok()) {
    kLog.error("❌ [TAKE-PROFIT] Sold, but the sale could not be kept on trade {}: {}", sale.trade_id, stored.error());
  }
  const StepRecord recorded = co_await settle_step(sale, trade, step, *sold);
  // Emptied only after a record that went through; otherwise the kept copy waits for
  // settle_kept_step.
  if (recorded.recorded) kept.reset();
  co_return recorded.outcome;
}

}  // namespace

runtime::Task<StepsOutcome> run_take_profit_steps(const SaleContext& sale, records::TradeRecord& trade, double price,
                                                  double profit_pct, std::optional<KeptStep>& kept) {
  // Continue here leaves trades of other modes, and those without steps, to the remaining exits of
  // the tick.
  if (trade.take_profit_mode != "partial_steps" || trade.steps.empty()) co_return StepsOutcome::Continue;
  kLog.error("[TAKE-PROFIT-DEBUG] Trade {}: current_profit={:.2f}%, pending_steps={}, total_steps={}", sale.trade_id,
             profit_pct, pending_count(trade), trade.steps.size());
  for (std::size_t i = 0; i < trade.steps.size(); ++i) {
    const records::TradeStep& s = trade.steps[i];
    kLog.error("[TAKE-PROFIT-DEBUG]   Step #{}: target={:.1f}%, sell={:.1f}%, status={}, reached={}", i + 1,
               s.profit_pct_target, s.sell_percentage, s.status, profit_pct >= s.profit_pct_target);
  }

  // A copy, because record_step replaces trade.steps during the loop. It fixes order and numbering
  // for this tick, while the state of each step is looked up by id in the latest read.
  const std::vector<records::TradeStep> listed = trade.steps;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // The step as the latest read of the trade holds it.
    const auto current = std::find_if(trade.steps.begin(), trade.steps.end(),
                                      [&](const records::TradeStep& s) { return s.id == listed[i].id; });
    // A step sold but not recorded waits for its settling, never a second sale.
    if (current == trade.steps.end() || !is_pending(*current) || current->signature ||
        !(profit_pct >= current->profit_pct_target)) {
      // A NaN profit or target also lands here, because the comparison is negated.
      continue;
    }
    // Copied for the same reason: the iterator would dangle once the trade is read again.
    const records::TradeStep step = *current;
    const std::size_t number = i + 1;
    kLog.error("[TAKE-PROFIT] Step {} triggered! Target: {:.1f}%, Current: {:.2f}%, Sell: {:.1f}%", number,
               step.profit_pct_target, profit_pct, step.sell_percentage);
    // Last means the only one still pending, not the last in the list. If two of three steps are
    // recorded, the third sells all that is left, whatever its own percentage, so no remainder
    // stays behind.
    const bool last = pending_count(trade) == 1;
    const double available = available_tokens(trade);
    if (last) kLog.error("[TAKE-PROFIT] LAST STEP - selling ALL remaining tokens: {:.6f}", available);
    const double tokens = step_token_amount(trade, step, last);
    // Also catches NaN and negative amounts. The step stays pending and the loop goes on.
    if (!(tokens > 0.0)) {
      kLog.error("[TAKE-PROFIT] Step {} skipped - no tokens to sell (remaining: {:.6f})", number, available);
      continue;
    }
    // The order must follow StepSale's members: most are doubles, so a swapped pair would still
    // compile. The SOL amount is an estimate before fees: 250 tokens at 0.002 give 0.5.
    const StepSale sale_of_step{step.id, number, step.sell_percentage, step.profit_pct_target,
                                price,   tokens * price, profit_pct};
    StepsOutcome outcome = StepsOutcome::Continue;
    if (is_real_trade(trade)) {
      outcome = co_await sell_step_real(sale, trade, sale_of_step, tokens, kept);
    } else {
      kLog.info("🎭 [TAKE-PROFIT] SIMULATION MODE - No real sell execution");
      // The estimate is final here; there is neither a raw response nor a fee to store.
      outcome = (co_await record_step(sale, trade, sale_of_step, {sale_of_step.price, sale_of_step.sol_amount},
                                      std::nullopt, std::nullopt, false))
                    .outcome;
    }
    // Stops before the next step is sized, since the trade at hand may no longer match its row.
    if (outcome == StepsOutcome::Ended) co_return outcome;
  }
  co_return StepsOutcome::Continue;
}

// True means that a kept step existed, not that it is recorded now: it is also returned without a
// claim and after a failed record.
runtime::Task<bool> settle_kept_step(const SaleContext& sale, records::TradeRecord& trade,
                                     std::optional<KeptStep>& kept) {
  if (!kept) co_return false;
  // The claim stays in scope until the function returns and so covers the settling.
  const std::optional<swap::CloseClaim> claim = claim_to_settle(sale.trade_id, "TAKE-PROFIT");
  // Without the claim the kept step is left untouched for a later call.
  if (!claim) co_return true;
  kLog.warn("[TAKE-PROFIT] Step {} of trade {} was sold earlier without its record; recording it", kept->step.number,
            sale.trade_id);
  const StepRecord recorded = co_await settle_step(sale, trade, kept->step, kept->result);
  // Must come after settle_step, which works on references into the kept step.
  if (recorded.recorded) kept.reset();
  co_return true;
}

runtime::Task<bool> settle_stored_step(const SaleContext& sale, records::TradeRecord& trade) {
  if (!is_real_trade(trade) || !has_unrecorded_step(trade)) co_return false;
  for (std::size_t i = 0; i < trade.steps.size(); ++i) {
    // A copy, because settling replaces the trade and its steps.
    const records::TradeStep step = trade.steps[i];
    // A trade holds a single raw response, so one step is settled per call and the loop is left
    // after it.
    if (!is_pending(step) || !step.signature || !trade.sell_response_raw) continue;
    const nlohmann::json result = nlohmann::json::parse(*trade.sell_response_raw, nullptr, false);
    kLog.warn("[TAKE-PROFIT] Step {} of trade {} was sold earlier without its record; recording it", i + 1,
              sale.trade_id);
    // The price and amount come from the sale as it was stored, 0 when absent. The profit is the
    // trade's present change and goes only into the event.
    const StepSale stored{step.id, i + 1, step.sell_percentage, step.profit_pct_target,
                          step.sell_price.value_or(0.0), step.sell_amount_sol.value_or(0.0), trade.changePct};
    (void)co_await settle_step(sale, trade, stored, result);
    co_return true;
  }
  // Reached when a sold step has no stored response to settle from; the caller still learns that
  // such a step exists.
  co_return true;
}

}  // namespace quorvel::trading
