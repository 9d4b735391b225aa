/*
 * Fills in the fields of a manual trade that the configuration decides, before it is stored or
 * bought. The take-profit settings come first, then the simulated token amount, then the buy fees,
 * which need the SOL amount and the price. It changes the record in place and counts on both
 * figures being above zero, which check_input ensures for both ways of opening a trade.
 */
#include "trades/manual_trade_record.hpp"

#include "fees/fees.hpp"
#include "log/log.hpp"
#include "strategy/custom_params.hpp"
#include "trading/buy/bought_trade.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::trades {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr double kMaxKeptEffectivePrice = 10.0;

records::FeeBreakdown buy_fee_breakdown(const records::TradeRecord& trade, const config::GlobalTradingConfig& global) {
  records::FeeBreakdown fees =
      fees::estimate_buy_fees_from_settings(trade.amountSOL, trade.buyPrice, global.priority_fee_sol,
                                               global.network_fee_sol, global.slippage_percentage);
  // The record keeps the input at 0: the gross amount carries the trade's size.
  fees.input_amount_sol = 0.0;
  return fees;
}

}  // namespace

void prepare_manual_trade_record(records::TradeRecord& trade, const config::TradingConfiguration& config,
                                 bool is_real_mode) {
  const config::GlobalTradingConfig& global = config.global_config;
  const config::TakeProfitConfig& take_profit = global.take_profit;
  const config::StrategyParameters* parameters = config::active_or_first_parameters(config);
  // Without any strategy parameters, take profit stays as configured.
  const bool ignore_take_profit = parameters != nullptr && strategy::ignores_take_profit(parameters->custom_params);
  if (ignore_take_profit) {
    kLog.info("🎯 [MANUAL-TRADE] Strategy '{}' has ignore_take_profit=true, disabling TP", config.active_strategy);
    trade.take_profit_mode = "disabled";
  } else {
    kLog.info("🎯 [MANUAL-TRADE] Applying take profit mode: {}", take_profit.mode);
    trade.take_profit_mode = take_profit.mode;
  }
  if (!trade.strategy || trade.strategy->empty()) trade.strategy = config.active_strategy;

  // 0.5 SOL at 0.001 give 500 tokens. A real trade gets its amount from the executed swap instead.
  if (!is_real_mode && trade.original_token_amount == 0.0 && trade.buyPrice > 0.0) {
    trade.original_token_amount = trade.amountSOL / trade.buyPrice;
    trade.remaining_token_amount = trade.original_token_amount;
  }
  trade.total_sold_sol = 0.0;

  trade.steps.clear();
  if (take_profit.mode == "partial_steps" && !ignore_take_profit) {
    kLog.info("📊 [MANUAL-TRADE] Creating {} partial steps", take_profit.steps.size());
    // The steps are built with the trade's id, so the id must have its prefix by now; open_in_mode
    // adds it beforehand.
    trade.steps = trading::take_profit_trade_steps(trade.id, take_profit.steps);
  } else if (ignore_take_profit) {
    kLog.info("🚫 [MANUAL-TRADE] No steps created - take profit disabled by strategy");
  }

  const records::FeeBreakdown fees = buy_fee_breakdown(trade, global);
  trade.buy_fees_breakdown = fees.to_json();
  const double total = fees.total_fees_sol;
  double effective = fees.effective_price;
  // Written so that NaN fails the test too. The replacement spreads the fees over the amount: 0.02
  // SOL of fees on 1 SOL at 0.001 give (0.02 / 1 + 1) * 0.001 = 0.00102.
  if (!(effective > 0.0 && effective < kMaxKeptEffectivePrice)) {
    effective = (total / trade.amountSOL + 1.0) * trade.buyPrice;
  }
  trade.effective_buy_price = effective;
  trade.total_fees_sol = total;
  kLog.info("💰 [MANUAL-TRADE] Buy fees calculated - Total: {} SOL, Effective price: {}", utils::plain_number(total),
            utils::plain_number(effective));
}

}  // namespace quorvel::trades
