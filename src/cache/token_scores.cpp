/*
 * Turns a token's trading figures into bounded scores and the labels drawn from them. score_token
 * runs the single scores first, since explosion needs the finished activity score, then blends
 * them into the comprehensive and frontend ones. Each function depends on its arguments alone, so
 * no state is shared. Missing volume or behaviour counts as the neutral middle rather than as
 * zero.
 */
#include "cache/token_scores.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel::cache {
namespace {

double saturate(double x, double k) { return x <= 0.0 ? 0.0 : 1.0 - std::exp(-x / k); }

// Infinity and NaN both end as 0, so an overflowing figure scores lowest, not 100.
double clamp_score(double score) { return std::isfinite(score) ? std::clamp(score, 0.0, 100.0) : 0.0; }

double buy_share(const ScoreInputs& in) {
  const double total = in.buy_volume + in.sell_volume;
  return total > 0.0 ? in.buy_volume / total : 0.5;
}

}  // namespace

double activity_score(const ScoreInputs& in) {
  return clamp_score(100.0 * saturate(in.tx_per_minute, 10.0) * std::exp(-std::max(0.0, in.idle_minutes) / 30.0));
}

double momentum_score(const ScoreInputs& in) {
  const double change = std::isfinite(in.price_change_pct) ? in.price_change_pct : 0.0;
  const double price_term = 50.0 + 50.0 * std::tanh(change / 100.0);
  return clamp_score(0.5 * 100.0 * buy_share(in) + 0.5 * price_term);
}

double freshness_score(const ScoreInputs& in) { return clamp_score(100.0 * std::exp(-std::max(0.0, in.age_minutes) / 60.0)); }

double explosion_score(const ScoreInputs& in, double activity) {
  return clamp_score(100.0 * saturate(in.buy_volume, 20.0) * (0.5 * buy_share(in) + 0.5 * activity / 100.0));
}

// With all inputs at their defaults momentum is 50 and freshness 100, so comprehensive is 12.5 +
// 20 + 5 = 37.5 and frontend 26.25.
TokenScores score_token(const ScoreInputs& in) {
  TokenScores s;
  s.activity = activity_score(in);
  s.momentum = momentum_score(in);
  s.freshness = freshness_score(in);
  s.explosion = explosion_score(in, s.activity);
  const double volume_term = 100.0 * saturate(in.buy_volume + in.sell_volume, 20.0);
  const double behavior = in.behavior ? *in.behavior : 50.0;
  s.comprehensive =
      clamp_score(0.30 * s.activity + 0.25 * s.momentum + 0.20 * s.freshness + 0.15 * volume_term + 0.10 * behavior);
  s.frontend = clamp_score(0.7 * s.comprehensive + 0.3 * s.explosion);
  return s;
}

std::string zone_category(double comprehensive) {
  if (comprehensive >= 75.0) return "hot";
  if (comprehensive >= 50.0) return "warm";
  return "watch";
}

std::int32_t priority_level(double comprehensive) {
  // Clamping the score first keeps NaN out of the integer cast; 100 would give level 6, which the
  // outer clamp brings back to 5.
  return std::clamp(static_cast<std::int32_t>(clamp_score(comprehensive) / 20.0) + 1, 1, 5);
}

std::string risk_level(double behavior) {
  if (behavior >= 70.0) return "healthy";
  if (behavior >= 40.0) return "moderate";
  return "risky";
}

}  // namespace quorvel::cache
