#include "strategy/bollinger_strategy.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "stats/charts.hpp"
#include "utils/log_text.hpp"

namespace quorvel::strategy {

namespace {
const logging::Logger kLog{"quorvel_v2_lib::strategy::bollinger_strategy"};

constexpr double kNoBand = std::numeric_limits<double>::quiet_NaN();

double middle_or_nan(const std::optional<indicators::BollingerBand>& band) { return band ? band->middle : kNoBand; }

// The bounce off the middle band on the last two candles (p second-to-last,
// q last). A band not yet formed is NaN, so every comparison with it fails.
struct Bounce {
  double obv_p, obv_q, low_p, middle_p, low_q, middle_q;

  Bounce(const std::vector<cache::Candle>& candles, const indicators::IndicatorSet& set) {
    const std::size_t q = candles.size() - 1;
    const std::size_t p = q - 1;
    obv_p = set.obv[p];
    obv_q = set.obv[q];
    low_p = candles[p].low;
    middle_p = middle_or_nan(set.bollinger[p]);
    low_q = candles[q].low;
    middle_q = middle_or_nan(set.bollinger[q]);
  }
  bool obv_up() const { return obv_q > obv_p; }
  bool dipped_under_middle() const { return middle_p > low_p; }
  bool closed_above_middle() const { return low_q > middle_q; }
};

// Steps after the candles are had: at least 20 of them, the indicators, and
// the bounce. The answer keeps the candles and indicators once computed.
BuySignal decide_over_candles(std::string_view mint, std::vector<cache::Candle> candles) {
  if (candles.size() < BollingerStrategy::kMinCandles) {
    kLog.debug("❌ {} - Not enough candles ({} < {})", mint, candles.size(), BollingerStrategy::kMinCandles);
    return {};
  }
  // The classic periods and width, whatever the strategy's parameters say.
  auto computed = indicators::calculate_indicators(candles, indicators::IndicatorParams{});
  if (computed.obv.size() != candles.size() || computed.bollinger.size() != candles.size()) {
    kLog.debug("❌ {} - Indicator calculation returned empty arrays", mint);
    return {};
  }
  const Bounce bounce(candles, computed);
  const bool buy = bounce.obv_up() && bounce.dipped_under_middle() && bounce.closed_above_middle();
  if (buy) {
    kLog.info("✅ {} - CUSTOM BOLLINGER BUY SIGNAL", mint);
  } else {
    kLog.debug(
        "❌ {} - No buy signal (OBV up: {} ({} < {}), C-2 low < mid: {} ({:.8f} < {:.8f}), C-1 > mid: {} ({:.8f} > "
        "{:.8f}))",
        mint, bounce.obv_up(), bounce.obv_p, bounce.obv_q, bounce.dipped_under_middle(), bounce.low_p, bounce.middle_p,
        bounce.closed_above_middle(), bounce.low_q, bounce.middle_q);
  }
  return BuySignal{buy, std::move(candles), std::move(computed)};
}

cache::Candle to_candle(const stats::ChartCandle& c) {
  return {c.timestamp, c.open, c.high, c.low, c.close, c.volume, c.comprehensive_score, c.rsi_value};
}

// The stored configuration's candle time frame: 0 in live mode, 3 s when no
// configuration can be read.
runtime::Task<std::uint64_t> stored_timeframe_seconds(const database::DatabasePool& pool) {
  const Result<std::optional<GlobalTradingConfig>> stored = co_await pool.get_global_trading_config();
  if (!stored.ok() || !stored->has_value()) co_return BollingerStrategy::kDefaultTimeframeSeconds;
  const GlobalTradingConfig& config = **stored;
  co_return config.timeframe_mode == TimeframeMode::Timeframe ? config.timeframe_seconds : 0;
}

}  // namespace

bool BollingerStrategy::passes_entry_filters(const cache::TokenData& token) const {
  const std::string mint = utils::short_address(token.mint);
  if (!reaches_entry_threshold(token)) {
    kLog.debug("❌ {} - Score {:.1f} < threshold {:.1f}", mint, token.comprehensive_score, entry_threshold());
    return false;
  }
  const double min_market_cap = param("min_market_cap", 0.0);
  if (!meets_min_market_cap(token, min_market_cap)) {
    kLog.debug("❌ {} - Market cap {:.0f} < min {:.0f}", mint, token.current_market_cap, min_market_cap);
    return false;
  }
  return true;
}

// Buys the bounce off the middle band: OBV rising, the low of the
// second-to-last candle under its middle band and the low of the last above
// its own, all strict; for a token whose score reaches the entry threshold
// and whose market cap reaches the minimum (when one is set), over at least
// 20 candles.
BuySignal BollingerStrategy::should_buy_with_snapshot(const cache::TokenData& token) const {
  if (!passes_entry_filters(token)) return {};
  return decide_over_candles(utils::short_address(token.mint), token.candles.value_or(std::vector<cache::Candle>{}));
}

runtime::Task<BuySignal> BollingerStrategy::should_buy_with_snapshot(const cache::TokenData& token,
                                                                     const database::DatabasePool& pool) const {
  if (!passes_entry_filters(token)) co_return BuySignal{};
  const std::string mint = utils::short_address(token.mint);
  const std::uint64_t timeframe = co_await stored_timeframe_seconds(pool);
  const Result<std::vector<database::RawTransaction>> stored = co_await pool.get_transactions_by_mint(token.mint);
  if (!stored.ok()) {
    kLog.debug("❌ {} - Failed to get transactions: {}", mint, stored.error());
    co_return BuySignal{};
  }
  if (stored->empty()) co_return BuySignal{};
  std::vector<cache::Candle> candles;
  for (const stats::ChartCandle& built : stats::build_candles(*stored, timeframe)) candles.push_back(to_candle(built));
  co_return decide_over_candles(mint, std::move(candles));
}

runtime::Task<Result<bool>> BollingerStrategy::should_buy(const cache::TokenData& token,
                                                          const database::DatabasePool*) const {
  co_return should_buy_with_snapshot(token).should_buy;
}

// Sells when the price has reached the upper band of the last candle.
runtime::Task<Result<SellSignal>> BollingerStrategy::should_sell(const cache::TokenData& token,
                                                                 const PositionState&) const {
  if (!token.candles || token.candles->empty()) co_return SellSignal{};
  const auto computed = indicators::calculate_indicators(*token.candles, indicators::IndicatorParams{});
  const auto& band = computed.bollinger.back();
  if (!band || !(token.current_price >= band->upper)) co_return SellSignal{};
  co_return SellSignal{true, fmt::format("Price reached the upper Bollinger band: {} >= {}", token.current_price,
                                         band->upper)};
}

Status BollingerStrategy::validate_config() const {
  if (entry_threshold() < 0.0) return Status::failure("Entry threshold must be >= 0");
  return {};
}

}  // namespace quorvel::strategy
