/*
 * Previews the fees of a trade before it is made. The Jupiter pricing is tried first; if it fails,
 * its error is logged and the fallback looks up a token price and the stored fee settings and
 * hands both to preview_fallback_fees, which does plain arithmetic. A caller therefore sees the
 * fallback's error, not the pricing's, when both fail.
 */
#include "fees/fee_preview.hpp"

#include <optional>
#include <utility>

#include "app_access/published_app.hpp"
#include "cache/token_cache.hpp"
#include "fees/fees.hpp"
#include "fees/trading_fees.hpp"
#include "log/log.hpp"
#include "records/token_data.hpp"
#include "swap/sell_token_amount.hpp"
#include "utils/log_text.hpp"

namespace quorvel::fees {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::trading_fees"};

constexpr double kFallbackSlippagePercentage = 1.0;

runtime::Task<runtime::Result<records::FeeBreakdown>> fallback_fees(std::string mint, double amount_sol, bool is_buy) {
  if (!app_access::app_published()) co_return runtime::make_error("Application not initialized");
  std::optional<double> price;
  // A cached token settles the price here; the stored price is looked up only when the cache has
  // no entry for the mint.
  if (const std::optional<records::TokenData> cached = co_await cache::get_cached_token(mint)) {
    price = cached->current_price;
  } else {
    price = co_await stored_token_price(std::move(mint));
  }
  if (!price) co_return runtime::make_error("Token not found in database");
  const config::TradingFees fees = co_await get_fee_settings();
  co_return preview_fallback_fees(amount_sol, *price, is_buy, fees.priority_fee_sol, fees.network_fee_sol);
}

}  // namespace

records::FeeBreakdown preview_fallback_fees(double amount_sol, double token_price, bool is_buy,
                                            double priority_fee_sol, double network_fee_sol) {
  if (is_buy) {
    records::FeeBreakdown buy = fees::estimate_buy_fees_from_settings(
        amount_sol, token_price, priority_fee_sol, network_fee_sol, kFallbackSlippagePercentage);
    // Matches the sell estimate, whose input is 0 as well; fee_percentage answers 0 for such a
    // breakdown.
    buy.input_amount_sol = 0.0;
    return buy;
  }
  // The DynamicFeeCalculator only fills its place: estimate_sell_fees uses the two fees given here
  // and sends no request. The slippage given here does not enter either, since a sell without a
  // slippage argument uses kDefaultSellFactor.
  const fees::FeeCalculator calculator{fees::DynamicFeeCalculator(), priority_fee_sol, network_fee_sol,
                                          kFallbackSlippagePercentage};
  return calculator.estimate_sell_fees(swap::sell_token_amount(amount_sol, token_price), token_price);
}

runtime::Task<runtime::Result<records::FeeBreakdown>> preview_trade_fees(std::string mint, double amount_sol, bool is_buy) {
  kLog.debug("🎯 PREVIEW TRADE FEES - Mint: {}, Amount: {} SOL, Operation: {}", utils::printable(mint), amount_sol,
             is_buy ? "BUY" : "SELL");
  // The mint is copied into this call because the fallback below still needs it.
  const runtime::Result<records::FeeBreakdown> priced = co_await calculate_trade_fees_with_jupiter(mint, amount_sol, is_buy);
  if (priced.ok()) {
    kLog.debug("✅ PREVIEW SUCCESS - Using Jupiter-based fees calculation");
    kLog.debug("📊 PREVIEW RESULT - Total fees: {} SOL ({}%)", priced->total_fees_sol,
               priced->total_fees_sol / amount_sol * 100.0);
    co_return priced;
  }
  kLog.warn("⚠️ PREVIEW FALLBACK - Jupiter fees calculation failed: {}", priced.error());
  co_return co_await fallback_fees(std::move(mint), amount_sol, is_buy);
}

}  // namespace quorvel::fees
