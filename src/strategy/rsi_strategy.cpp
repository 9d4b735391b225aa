#include "strategy/rsi_strategy.hpp"

#include <fmt/format.h>

namespace quorvel::strategy {

namespace {
constexpr double kMinMarketCap = 8000.0;
constexpr double kBuyThreshold = 30.0;
constexpr double kSellThreshold = 70.0;
}  // namespace

// Buys an oversold token: RSI below the buy threshold, with the score and the
// market cap at their minimums.
runtime::Task<runtime::Result<bool>> RsiStrategy::should_buy(const records::TokenData& token,
                                                    const database::DatabasePool*) const {
  const bool oversold = token.rsi_value && *token.rsi_value < param("rsi_buy_threshold", kBuyThreshold);
  co_return oversold && reaches_entry_threshold(token) &&
      meets_min_market_cap(token, param("min_market_cap", kMinMarketCap));
}

// Sells once the token is overbought: RSI above the sell threshold.
runtime::Task<runtime::Result<SellSignal>> RsiStrategy::should_sell(const records::TokenData& token, const PositionState&) const {
  const double threshold = param("rsi_sell_threshold", kSellThreshold);
  if (!token.rsi_value || !(*token.rsi_value > threshold)) co_return SellSignal{};
  co_return SellSignal{true, fmt::format("RSI overbought: {:.2f} > {:.2f}", *token.rsi_value, threshold)};
}

}  // namespace quorvel::strategy
