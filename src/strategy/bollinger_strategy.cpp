#include "strategy/bollinger_strategy.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cache/chart_candles.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/kept_reads.hpp"
#include "log/log.hpp"
#include "strategy/buy_candle_book.hpp"
#include "utils/log_text.hpp"

namespace quorvel::strategy {

namespace {
const logging::Logger kLog{"quorvel_v2_lib::strategy::bollinger_strategy"};

constexpr double kNoBand = std::numeric_limits<double>::quiet_NaN();

// The bounce off the middle band on the last two candles (p second-to-last,
// q last), as the indicator series give it: the OBV from the first candle
// on, the bands over the 20 closes up to each. A band not yet formed is NaN,
// so every comparison with it fails.
struct Bounce {
  double obv_p = 0.0, obv_q = 0.0, low_p = 0.0, middle_p = kNoBand, low_q = 0.0, middle_q = kNoBand;

  explicit Bounce(std::span<const indicators::Candle> candles) {
    const std::size_t q = candles.size() - 1;
    const std::size_t p = q - 1;
    const indicators::IndicatorParams params;
    indicators::ObvCalculator obv(params.obv_ma_period);
    for (std::size_t i = 0; i < candles.size(); ++i) {
      const double value = obv.update(candles[i].close, candles[i].volume).obv;
      if (i == p) obv_p = value;
      if (i == q) obv_q = value;
    }
    indicators::BollingerWindow bands(params.bollinger_period, params.bollinger_width);
    for (std::size_t i = p >= params.bollinger_period ? p + 1 - params.bollinger_period : 0; i <= q; ++i) {
      const std::optional<indicators::BollingerBand> band = bands.update(candles[i].close);
      if (i == p && band) middle_p = band->middle;
      if (i == q && band) middle_q = band->middle;
    }
    low_p = candles[p].low;
    low_q = candles[q].low;
  }
  bool obv_up() const { return obv_q > obv_p; }
  bool dipped_under_middle() const { return middle_p > low_p; }
  bool closed_above_middle() const { return low_q > middle_q; }
  bool buys() const { return obv_up() && dipped_under_middle() && closed_above_middle(); }
};

// What the rule makes of a token's candles: none when there are too few.
std::optional<Bounce> bounce_over(std::span<const indicators::Candle> candles) {
  if (candles.size() < BollingerStrategy::kMinCandles) return std::nullopt;
  return Bounce(candles);
}

void log_too_few(std::string_view mint, std::size_t candles) {
  kLog.debug("❌ {} - Not enough candles ({} < {})", mint, candles, BollingerStrategy::kMinCandles);
}

void log_bounce(std::string_view mint, const Bounce& bounce) {
  if (bounce.buys()) {
    kLog.info("✅ {} - CUSTOM BOLLINGER BUY SIGNAL", mint);
    return;
  }
  kLog.debug(
      "❌ {} - No buy signal (OBV up: {} ({} < {}), C-2 low < mid: {} ({:.8f} < {:.8f}), C-1 > mid: {} ({:.8f} > "
      "{:.8f}))",
      mint, bounce.obv_up(), bounce.obv_p, bounce.obv_q, bounce.dipped_under_middle(), bounce.low_p, bounce.middle_p,
      bounce.closed_above_middle(), bounce.low_q, bounce.middle_q);
}

// Steps after the candles are had: at least 20 of them, the indicators, and
// the bounce. The answer keeps the candles and indicators once computed.
BuySignal decide_over_candles(std::string_view mint, std::vector<indicators::Candle> candles) {
  const std::optional<Bounce> bounce = bounce_over(candles);
  if (!bounce) {
    log_too_few(mint, candles.size());
    return {};
  }
  // The classic periods and width, whatever the strategy's parameters say.
  auto computed = indicators::calculate_indicators(candles, indicators::IndicatorParams{});
  if (computed.obv.size() != candles.size() || computed.bollinger.size() != candles.size()) {
    kLog.debug("❌ {} - Indicator calculation returned empty arrays", mint);
    return {};
  }
  log_bounce(mint, *bounce);
  return BuySignal{bounce->buys(), std::move(candles), std::move(computed)};
}

// The decision over the kept candles, as the stored trades would give it;
// none when the book keeps no trades of the mint. A refusal carries no
// candles; a buy carries a copy of the kept ones.
std::optional<BuySignal> kept_decision(BuyCandleBook& book, const std::string& mint, std::uint64_t frame) {
  bool any_trade = false;
  std::optional<std::size_t> too_few;
  std::optional<Bounce> bounce;
  std::vector<indicators::Candle> bought_over;
  const bool kept = book.with_candles(mint, frame, [&](std::span<const indicators::Candle> candles, bool any_trade_stored) {
    any_trade = any_trade_stored;
    if (!any_trade) return;
    bounce = bounce_over(candles);
    if (!bounce) {
      too_few = candles.size();
    } else if (bounce->buys()) {
      bought_over.assign(candles.begin(), candles.end());
    }
  });
  if (!kept) return std::nullopt;
  if (!any_trade) return BuySignal{};
  const std::string short_mint = utils::short_address(mint);
  if (too_few) {
    log_too_few(short_mint, *too_few);
    return BuySignal{};
  }
  if (!bounce->buys()) {
    log_bounce(short_mint, *bounce);
    return BuySignal{};
  }
  return decide_over_candles(short_mint, std::move(bought_over));
}

// The stored configuration's candle time frame: 0 in live mode, 3 s when no
// configuration can be read. Read from memory while the pool keeps the
// stored row in step with its writes.
runtime::Task<std::uint64_t> stored_timeframe_seconds(const database::DatabasePool& pool) {
  const runtime::Result<std::optional<config::GlobalTradingConfig>> stored = co_await database::read_global_trading_config(pool);
  if (!stored.ok() || !stored->has_value()) co_return BollingerStrategy::kDefaultTimeframeSeconds;
  const config::GlobalTradingConfig& config = **stored;
  co_return config.timeframe_mode == config::TimeframeMode::Timeframe ? config.timeframe_seconds : 0;
}

}  // namespace

bool BollingerStrategy::passes_entry_filters(const records::TokenData& token) const {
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
BuySignal BollingerStrategy::should_buy_with_snapshot(const records::TokenData& token) const {
  if (!passes_entry_filters(token)) return {};
  return decide_over_candles(utils::short_address(token.mint), token.candles.value_or(std::vector<indicators::Candle>{}));
}

runtime::Task<BuySignal> BollingerStrategy::should_buy_with_snapshot(const records::TokenData& token,
                                                                     const database::DatabasePool& pool) const {
  if (!passes_entry_filters(token)) co_return BuySignal{};
  const std::uint64_t timeframe = co_await stored_timeframe_seconds(pool);
  // The stored trades are read only for a mint the book does not keep.
  if (std::optional<BuySignal> kept = kept_decision(*book_, token.mint, timeframe)) co_return std::move(*kept);
  const std::string mint = utils::short_address(token.mint);
  const BuyCandleBook::ReadStart read = book_->read_began(token.mint);
  const runtime::Result<std::vector<database::RawTransaction>> stored = co_await pool.get_transactions_by_mint(token.mint);
  book_->read_ended(read, stored.ok() ? &stored.value() : nullptr);
  if (!stored.ok()) {
    kLog.debug("❌ {} - Failed to get transactions: {}", mint, stored.error());
    co_return BuySignal{};
  }
  if (stored->empty()) co_return BuySignal{};
  co_return decide_over_candles(mint, cache::build_candles(*stored, timeframe));
}

runtime::Task<runtime::Result<bool>> BollingerStrategy::should_buy(const records::TokenData& token,
                                                          const database::DatabasePool*) const {
  co_return should_buy_with_snapshot(token).should_buy;
}

// Sells when the price has reached the upper band of the last candle.
runtime::Task<runtime::Result<SellSignal>> BollingerStrategy::should_sell(const records::TokenData& token,
                                                                 const PositionState&) const {
  if (!token.candles || token.candles->empty()) co_return SellSignal{};
  const auto computed = indicators::calculate_indicators(*token.candles, indicators::IndicatorParams{});
  const auto& band = computed.bollinger.back();
  if (!band || !(token.current_price >= band->upper)) co_return SellSignal{};
  co_return SellSignal{true, fmt::format("Price reached the upper Bollinger band: {} >= {}", token.current_price,
                                         band->upper)};
}

runtime::Status BollingerStrategy::validate_config() const {
  if (entry_threshold() < 0.0) return runtime::Status::failure("Entry threshold must be >= 0");
  return {};
}

}  // namespace quorvel::strategy
