// One tick of a sell engine: the trade read afresh, the cached price, the
// profit and its peak, then the exits in their fixed order.
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "cache/trade_monitor_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "database/pool/kept_reads.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "strategy/config_cache.hpp"
#include "strategy/custom_params.hpp"
#include "strategy/strategy_manager.hpp"
#include "trading/orders/real_sale.hpp"
#include "trading/orders/simulated_sale.hpp"
#include "trading/sell/engine_sale_hold.hpp"
#include "trading/sell/forced_stop_loss.hpp"
#include "trading/sell/individual_sell_engine.hpp"
#include "trading/sell/price_write_back.hpp"
#include "trading/sell/sale_estimate.hpp"
#include "trading/sell/sell_engine_gates.hpp"
#include "trading/sell/sell_figures.hpp"
#include "trading/sell/sell_price_guard.hpp"
#include "trading/sell/stored_sale.hpp"
#include "trading/sell/take_profit_steps.hpp"
#include "utils/plain_number.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading {

namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

// Travels up unchanged as the tick's failure text, through evaluate_heartbeat and
// process_heartbeat.
constexpr const char* kTradeClosed = "Trade already closed";

// The trade as the tick evaluates it; none when it cannot be found. A
// closed trade fails the tick. Read from memory while the pool keeps it in
// step with its writes, so that a tick waits on no database answer.
runtime::Task<runtime::Result<std::optional<records::TradeRecord>>> read_open_trade(const database::DatabasePool& pool,
                                                                          const std::string& trade_id) {
  using Found = std::optional<records::TradeRecord>;
  // A failure of this first read fails the tick. When it succeeds without a row, the pool is asked
  // by id before the trade counts as not found.
  runtime::Result<Found> kept = co_await database::read_trade_row(pool, trade_id);
  if (!kept.ok()) co_return runtime::Error{kept.error()};
  if (kept->has_value()) {
    if ((*kept)->status == "closed") co_return runtime::Error{kTradeClosed};
    co_return std::move(kept).value();
  }
  runtime::Result<Found> again = co_await pool.get_trade_by_id(trade_id);
  // Unlike above, a failed second read counts as not found, so the tick is skipped instead of
  // failing.
  if (!again.ok()) co_return Found();
  if (again->has_value() && (*again)->status == "closed") co_return runtime::Error{kTradeClosed};
  co_return std::move(again).value();
}

// The highest profit known for the trade, this one included. A new peak is
// stored, and the trading cache follows the price.
runtime::Task<double> track_peak(const std::string& trade_id, const records::TradeRecord& trade, double price,
                                 double profit_pct) {
  const std::string key = "max_change_" + trade_id;
  // The cached peak takes precedence over the one stored with the trade, which serves only while
  // the cache has no entry.
  const double known = cache::trade_monitor_cache().get(key).value_or(trade.maxChangePct);
  // Written as a negation so that a profit that is not a number leaves the peak alone. With a
  // known peak of 12, a profit of 9 returns 12, and 15 is stored and returned.
  if (!(profit_pct > known)) co_return known;
  cache::trade_monitor_cache().insert(key, profit_pct);
  if (const auto pool = database::get_global_database_pool()) {
    (void)co_await pool->update_trading_cache_for_mint(trade.mint, price);
  }
  co_return profit_pct;
}

// A switch of the active strategy's parameters.
bool active_strategy_flag(const config::TradingConfiguration& config, std::string_view flag) {
  // An active strategy with no entry in the configuration counts as having the flag off.
  const auto entry = config.strategies.find(config.active_strategy);
  return entry != config.strategies.end() && strategy::flag_param(entry->second.custom_params, flag);
}

}  // namespace

// Carries out what evaluate_heartbeat decided: a full sale, a forced stop loss, the settlement of
// an earlier sale, or a price write-back. A skipped tick matches none of the branches and ends as
// a success.
runtime::Task<runtime::Status> IndividualSellEngine::process_heartbeat(SellEngineRun& run, bool strategy_check) const {
  runtime::Result<TickOutcome> evaluated = co_await evaluate_heartbeat(run, strategy_check);
  if (!evaluated.ok()) co_return runtime::Status::failure(evaluated.error());
  const SaleContext sale{trade_id_, db_pool_, run.events};
  // Stated by exclusion, so any alternative added to TickOutcome counts as a sale here until it is
  // listed.
  const bool sells = !std::holds_alternative<TickSkipped>(*evaluated) &&
                     !std::holds_alternative<EvaluatedPosition>(*evaluated);
  // Price write-backs handed over by earlier ticks are settled before the sale goes to work on the
  // same trade.
  if (sells && run.write_backs) co_await run.write_backs->settle();
  if (const auto* order = std::get_if<SaleOrder>(&*evaluated)) {
    const SaleEstimate estimate = co_await estimate_sale(trade_id_, *order);
    if (is_real_trade(order->position.trade)) {
      co_return co_await sell_all_real(sale, *order, estimate, run.unsettled_sale);
    }
    co_return co_await sell_all_simulated(sale, *order, estimate);
  }
  if (const auto* stop = std::get_if<StopLossOrder>(&*evaluated)) {
    co_return co_await run_forced_stop_loss(sale, *stop, run.unsettled_sale);
  }
  if (const auto* stored = std::get_if<StoredSale>(&*evaluated)) {
    // Without a claim the tick ends as a success and leaves the sale as it is. The claim is not
    // read again but stays in scope across the awaits below.
    const std::optional<swap::CloseClaim> claim = claim_to_settle(trade_id_, "SELL-ENGINE");
    if (!claim) co_return runtime::Status{};
    kLog.warn("[SELL-ENGINE] Trade {} was sold earlier without its close; settling it from the stored result",
              trade_id_);
    const std::string reason = stored->trade.close_reason.value_or("Unknown");
    runtime::Status settled;
    // The path is chosen from the text of the close reason, so a changed stop-loss wording must
    // still be recognised by is_stop_loss_reason.
    if (is_stop_loss_reason(reason)) {
      settled = co_await settle_stop_loss(sale, stored->trade, stored->result, reason, stored->estimate_price,
                                          wallet::get_cached_public_key());
    } else {
      settled = co_await settle_real_sale(sale, stored->trade, stored->result, reason, stored->estimate_price);
    }
    // Cleared only on success. While it stays set, evaluate_heartbeat returns the stored sale
    // again, so the next tick retries the settlement instead of selling.
    if (settled.ok()) run.unsettled_sale.reset();
    co_return settled;
  }
  if (const auto* held = std::get_if<EvaluatedPosition>(&*evaluated)) {
    // With a write-back queue the position is handed over without waiting; otherwise this tick
    // waits for the write.
    if (run.write_backs) {
      run.write_backs->hand(sale, *held);
    } else {
      co_await write_back_price(sale, *held);
    }
  }
  co_return runtime::Status{};
}

// Decides the tick's outcome. Unfinished business comes first: a sale without its close, then
// take-profit steps not yet settled. Only then is a price taken and the exits tried: stop loss,
// take-profit steps, strategy, trailing stop. The first one that sells the whole position wins.
// Take-profit steps are carried out right here, while full sales are only returned as orders.
runtime::Task<runtime::Result<TickOutcome>> IndividualSellEngine::evaluate_heartbeat(SellEngineRun& run,
                                                                            bool strategy_check) const {
  runtime::Result<std::optional<records::TradeRecord>> read = co_await read_open_trade(*db_pool_, trade_id_);
  if (!read.ok()) co_return runtime::Error{read.error()};
  if (!read->has_value()) co_return TickOutcome(TickSkipped{});
  records::TradeRecord trade = std::move(**read);
  // Selling again would offer tokens the wallet no longer holds.
  if (run.unsettled_sale) {
    // process_heartbeat picks the settlement path from this field, so the reason kept with the
    // sale replaces whatever the row holds.
    trade.close_reason = run.unsettled_sale->reason;
    co_return TickOutcome(StoredSale{std::move(trade), run.unsettled_sale->result, run.unsettled_sale->price});
  }
  // The sale's price was stored with it as the trade's current price.
  if (std::optional<nlohmann::json> result = unsettled_real_sale(trade)) {
    // Copied out first, because the trade is moved into the outcome before the price would be
    // read.
    const double sale_price = trade.currentPrice;
    co_return TickOutcome(StoredSale{std::move(trade), std::move(*result), sale_price});
  }
  const SaleContext sale{trade_id_, db_pool_, run.events};
  // A step settled by either call ends the tick; the next one reads the trade afresh.
  if (co_await settle_kept_step(sale, trade, run.unsettled_step)) co_return TickOutcome(TickSkipped{});
  if (co_await settle_stored_step(sale, trade)) co_return TickOutcome(TickSkipped{});

  std::optional<SettledPrice> settled = co_await settle_cache_price(trade);
  if (!settled) co_return TickOutcome(TickSkipped{});
  const double price = settled->price;
  // A price that is not a number cannot be sold at either.
  if (!(price > 0.0)) {
    kLog.warn("[SELL-ENGINE] Invalid price ({}) for trade {}, skipping heartbeat", utils::plain_number(price),
              trade_id_);
    co_return TickOutcome(TickSkipped{});
  }

  const double profit = decimal_profit_pct(trade.buyPrice, price);
  const double peak = co_await track_peak(trade_id_, trade, price, profit);
  update_profit_log_reference(run.last_logged_profit_pct, run.update_count, profit);
  // Such a trade keeps its peak but is never sold by its engine.
  if (trade.autoSellForbidden) co_return TickOutcome(TickSkipped{});

  runtime::Result<config::TradingConfiguration> loaded = co_await strategy::ConfigCache::get();
  const std::optional<config::TradingConfiguration> cached =
      loaded.ok() ? std::optional(std::move(loaded).value()) : std::nullopt;
  // Taken from `cached`, not from the defaults below: when the configuration cannot be loaded the
  // threshold is 15, whatever the default configuration says.
  const double threshold = stop_loss_threshold(cached);
  config::TradingConfiguration config = cached ? *cached : config::default_strategy_configs();
  const bool log_checks =
      profit_log_throttle_on(run.update_count, runtime::Clock::now() - run.started_at, profit, run.last_logged_profit_pct);

  // The limit itself sells: with a threshold of 15, a profit of -15 triggers and -14.99 does not.
  // This is where the exact decimal profit matters, as a rounding error could miss the limit.
  if (profit <= -threshold && !active_strategy_flag(config, "ignore_stop_loss")) {
    EvaluatedPosition position{std::move(trade), price, profit, peak, threshold, std::move(config)};
    co_return TickOutcome(StopLossOrder{std::move(position), stop_loss_reason(profit, threshold)});
  }
  // A step leaves `trade` as last read, so what follows sees what is left.
  const StepsOutcome stepped = co_await run_take_profit_steps(sale, trade, price, profit, run.unsettled_step);
  if (stepped == StepsOutcome::Ended) co_return TickOutcome(TickSkipped{});

  bool sell = false;
  std::string reason;
  if (strategy_check && trade.auto_) {
    // The strategy is given a profit in plain double arithmetic, which can differ from `profit` in
    // the last digits.
    const double simple_profit = (price - trade.buyPrice) / trade.buyPrice * 100.0;
    const strategy::PositionState position{simple_profit, peak, runtime::synced_now_ms() - opened_at_ms_};
    const runtime::Result<strategy::SellSignal> signal = co_await strategy_manager_->check_sell_signal(settled->token, position);
    // A failed strategy check is only logged, and the trailing stop below still gets its turn.
    if (!signal.ok()) {
      kLog.warn("[STRATEGY-EXIT] Error checking exit for trade {}: {}", trade_id_, signal.error());
    } else if (signal->should_sell) {
      sell = true;
      reason = "🎯 STRATEGY EXIT: " + signal->reason;
      kLog.info("[STRATEGY-EXIT] Trade {}: {}", trade_id_, reason);
    }
  }

  const config::GlobalTradingConfig& global = config.global_config;
  const bool ignored = active_strategy_flag(config, "ignore_trailing_stop");
  // Armed by the peak and not by the current profit, so the stop stays armed while the price falls
  // back. A peak equal to the minimum does not arm it.
  const bool armed = peak > global.min_profit_for_trailing;
  if (log_checks) {
    kLog.error("[TRAILING-STOP-CHECK] enabled={}, ignored={}, max_change={:.2f}% > min_profit={:.1f}% = {}",
               global.trailing_stop_enabled, ignored, peak, global.min_profit_for_trailing, armed);
  }
  // Skipped when the strategy already sells, which keeps the strategy's reason on the order.
  if (!sell && global.trailing_stop_enabled && !ignored && armed) {
    const double level = trailing_stop_level(peak, global.trailing_retrace_pct, global.min_trailing_protection);
    // A peak of 20 with a retrace of 25 percent gives a level of 15, so a profit of 15 or less
    // sells and 15.1 holds. If the minimum protection is 18, the level is 18 instead.
    if (level >= profit) {
      sell = true;
      reason = fmt::format("🔒 TRAILING STOP {:.2f}% (peak {:.2f}%, threshold {:.2f}%)", profit, peak, level);
      kLog.error("[TRAILING-STOP] TRIGGERED for trade {}: {}", trade_id_, reason);
    }
  }

  // Moves the trade and the configuration away, so every read of either has to come before this
  // line.
  EvaluatedPosition position{std::move(trade), price, profit, peak, threshold, std::move(config)};
  // Without a sale the position goes back to process_heartbeat, which writes its price back.
  if (!sell) co_return TickOutcome(std::move(position));
  kLog.error("SELL TRIGGERED: {} - {}", trade_id_, reason);
  co_return TickOutcome(SaleOrder{std::move(position), std::move(reason)});
}

}  // namespace quorvel::trading
