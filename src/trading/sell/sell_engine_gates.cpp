/*
 * Decides when a price tick may log its trailing-stop check and when it may run the strategy
 * check. The functions keep no state of their own: the caller owns the profit reference and the
 * last candle start, and passes them in by reference to be moved on. A reference that is not a
 * number means none has been taken yet.
 */
#include "trading/sell/sell_engine_gates.hpp"

#include <chrono>
#include <cmath>

#include "utils/decimal.hpp"

namespace quorvel::trading {

namespace {
constexpr std::uint64_t kReferenceEvery = 10;
constexpr double kReferenceMove = 2.0;
constexpr std::uint64_t kAlwaysLoggedUpdates = 4;
constexpr std::int64_t kQuietStartSeconds = 5;
constexpr double kLoggedMove = 1.0;
}  // namespace

void update_profit_log_reference(double& reference, std::uint64_t update_count, double profit_pct) {
  if (update_count % kReferenceEvery == 0) {
    reference = profit_pct;
  } else if (std::isfinite(profit_pct) && !std::isnan(reference) &&
             std::fabs(profit_pct - reference) > kReferenceMove) {
    reference = profit_pct;
  }
}

bool profit_log_throttle_on(std::uint64_t update_count, runtime::Clock::duration since_start, double profit_pct,
                            double reference) {
  if (update_count < kAlwaysLoggedUpdates) return true;
  if (std::chrono::duration_cast<std::chrono::seconds>(since_start).count() >= kQuietStartSeconds) return true;
  if (!std::isfinite(profit_pct)) return false;
  return std::isnan(reference) || std::fabs(profit_pct - reference) > kLoggedMove;
}

bool strategy_check_due(config::TimeframeMode mode, std::uint64_t timeframe_seconds, std::int64_t now_ms,
                        std::int64_t opened_at_ms, std::int64_t& last_candle_ms) {
  if (mode == config::TimeframeMode::Live || timeframe_seconds == 0) return true;
  // In 128 bits, so that no period length can overflow.
  using utils::Int128;
  const Int128 period = static_cast<Int128>(timeframe_seconds) * 1000;
  const Int128 candle_start = now_ms - now_ms % period;
  // With 60 s candles, a trade opened at 130,000 ms has its opening period end at 180,000. The
  // comparison below is strict, so the candle starting at 180,000 is passed over and the first
  // check comes at 240,000.
  const Int128 opening_period_end = opened_at_ms + period - opened_at_ms % period;
  if (!(candle_start > opening_period_end && candle_start > last_candle_ms)) return false;
  last_candle_ms = static_cast<std::int64_t>(candle_start);
  return true;
}

}  // namespace quorvel::trading
