/*
 * Scores tokens and picks the best of them. best_mints drops the tokens that is_ranked refuses,
 * gives each remaining one a token_quality sum and sorts on it. The term helpers are step
 * functions that test the highest band first, so their checks must stay in descending order of
 * reward.
 */
#include "database/token_quality.hpp"

#include <algorithm>

#include "database/time_window.hpp"

namespace quorvel::database {
namespace {

constexpr double kDustPrice = 0.00000001;

int change_term(double change) {
  if (change > 50) return 200;
  if (change > 20) return 150;
  if (change > 5) return 100;
  if (change > -10) return 50;
  return 0;
}

int holders_term(std::int64_t holders) {
  if (holders > 1000) return 125;
  if (holders > 500) return 100;
  if (holders > 100) return 75;
  if (holders > 50) return 50;
  if (holders > 20) return 25;
  return 0;
}

// Bounds are inclusive here, unlike the strict ones of the other terms: a trade exactly 5 minutes
// old still earns 125.
int recency_term(std::int64_t age_ms) {
  if (age_ms <= 5 * kMinuteMs) return 125;
  if (age_ms <= 15 * kMinuteMs) return 100;
  if (age_ms <= 30 * kMinuteMs) return 75;
  if (age_ms <= kHourMs) return 50;
  return 0;
}

int volume_term(double volume) {
  if (volume > 50000) return 50;
  if (volume > 10000) return 40;
  if (volume > 1000) return 30;
  if (volume > 100) return 20;
  return 0;
}

}  // namespace

bool is_ranked(const TokenStanding& token) {
  return token.has_score && token.last_price > kDustPrice && token.holders >= 5;
}

// Example: change 120, 250 holders, last trade 10 minutes ago, volume 2000 and a price above dust
// give 200 + 75 + 100 + 30 + 25 + 300 = 730.
int token_quality(const TokenStanding& token) {
  const bool priced = token.last_price > kDustPrice && token.holders > 5;
  const bool surging =
      token.price_change_24h > 100 && token.holders > 200 && token.last_trade_age_ms <= 30 * kMinuteMs;
  return change_term(token.price_change_24h) + holders_term(token.holders) + recency_term(token.last_trade_age_ms) +
         volume_term(token.volume_24h) + (priced ? 25 : -1000) + (surging ? 300 : 0);
}

std::vector<std::string> best_mints(std::vector<TokenStanding> tokens, std::size_t count) {
  std::erase_if(tokens, [](const TokenStanding& t) { return !is_ranked(t); });
  std::vector<std::pair<int, const TokenStanding*>> ranked;
  ranked.reserve(tokens.size());
  // The pointers refer into `tokens`, so it must not be resized after this; that is why the erase
  // comes first.
  for (const auto& t : tokens) ranked.emplace_back(token_quality(t), &t);
  // Tokens equal on all three keys keep their input order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    if (a.second->price_change_24h != b.second->price_change_24h) {
      return a.second->price_change_24h > b.second->price_change_24h;
    }
    return a.second->holders > b.second->holders;
  });
  std::vector<std::string> mints;
  for (std::size_t i = 0; i < ranked.size() && i < count; ++i) mints.push_back(ranked[i].second->mint);
  return mints;
}

}  // namespace quorvel::database
