#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The scores of a token record, each 0 to 100. Every score is a saturating
// curve of the figures it names, so that no single figure can run away with
// it: s(x, k) = 1 - exp(-x / k) reaches 63 % at x = k.
namespace quorvel::cache {

struct ScoreInputs {
  double buy_volume = 0.0;   // SOL
  double sell_volume = 0.0;  // SOL
  double tx_per_minute = 0.0;
  double price_change_pct = 0.0;
  double age_minutes = 0.0;            // since the first trade
  double idle_minutes = 0.0;           // since the last trade
  std::optional<double> behavior;      // 0 to 100, higher is healthier
};

struct TokenScores {
  double activity = 0.0;
  double momentum = 0.0;
  double freshness = 0.0;
  double explosion = 0.0;
  double comprehensive = 0.0;
  double frontend = 0.0;
};

// activity: 100 s(trades per minute, 10), times exp(-idle minutes / 30).
double activity_score(const ScoreInputs& in);
// momentum: half the buy share of the volume, half the price change mapped
// by 50 + 50 tanh(change / 100); 50 without trades.
double momentum_score(const ScoreInputs& in);
// freshness: 100 exp(-age minutes / 60).
double freshness_score(const ScoreInputs& in);
// explosion: 100 s(buy volume, 20 SOL) weighted by the buy share and the
// activity score's share.
double explosion_score(const ScoreInputs& in, double activity);
// comprehensive: 0.30 activity + 0.25 momentum + 0.20 freshness + 0.15 the
// volume term 100 s(total volume, 20 SOL) + 0.10 behaviour (50 when unknown).
// frontend: 0.7 comprehensive + 0.3 explosion.
TokenScores score_token(const ScoreInputs& in);

// "hot" from 75, "warm" from 50, else "watch" (the zone of records built
// without a calculation).
std::string zone_category(double comprehensive);
// 1 to 5: one level per 20 points of the comprehensive score.
std::int32_t priority_level(double comprehensive);
// "healthy" from 70, "moderate" from 40, else "risky".
std::string risk_level(double behavior);

}  // namespace quorvel::cache
