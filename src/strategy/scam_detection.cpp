/*
 * Scores a token's trades from 0 to 100 for three patterns: wallets trading back and forth, many
 * buyers in a short burst, and one buyer holding most of the volume. detect_scam_patterns keeps
 * the buys and sells and passes them to one function per pattern. Each of those gathers a raw
 * figure and leaves the scale to a matching public function. combine_scam_scores then weighs the
 * three into the suspicion score, from which the level and the scam flag follow.
 */
#include "strategy/scam_detection.hpp"
#include "backtesting/orderings.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quorvel::strategy {

namespace {

// The three weights add up to 1, so the weighted sum keeps the 0 to 100 scale of its parts.
constexpr double kWashWeight = 0.40;
constexpr double kCoordinatedWeight = 0.35;
constexpr double kConcentrationWeight = 0.25;

constexpr std::int64_t kWashWindowMs = 60'000;
constexpr double kWashAmountTolerance = 0.01;
constexpr std::size_t kNormalBurstBuyers = 3;
constexpr double kNormalTopBuyerShare = 0.2;
constexpr double kFullTopBuyerShare = 0.8;

bool is_buy(const ScamCheckTransaction& t) { return t.tx_type == "buy"; }
bool is_sell(const ScamCheckTransaction& t) { return t.tx_type == "sell"; }

// The tolerance is relative to the larger amount: 1000 and 995 match, 10 and 5 do not. Two zeros
// match as well.
bool same_amount(double a, double b) {
  return std::abs(a - b) <= kWashAmountTolerance * std::max(std::abs(a), std::abs(b));
}

// Each wallet's trades in time order; a buy and a sell next to each other, of
// the same amount and within the window, form one round trip. A trade belongs
// to at most one round trip.
double wash_trading_score(const std::vector<const ScamCheckTransaction*>& trades) {
  if (trades.empty()) return 0.0;
  // The keys are views of the wallet strings in the trades, which must outlive the map.
  std::unordered_map<std::string_view, std::vector<const ScamCheckTransaction*>> by_wallet;
  for (const auto* t : trades) by_wallet[t->trader_public_key].push_back(t);
  std::size_t paired = 0;
  for (auto& [wallet, own] : by_wallet) {
    std::stable_sort(own.begin(), own.end(), backtesting::scam_trades_by_time);
    for (std::size_t i = 0; i + 1 < own.size(); ++i) {
      // Only neighbours are compared, so another trade of the same wallet in between keeps a buy
      // and a sell from pairing.
      if (completes_round_trip(*own[i], *own[i + 1])) {
        paired += 2;
        // Steps over the partner so that it cannot pair again: buy, sell, buy of one amount counts
        // 2 paired trades, not 4.
        ++i;
      }
    }
  }
  return wash_trading_score_for(paired, trades.size());
}

// The largest number of distinct buyers inside any window, over the buys in
// time order.
double coordinated_buy_score(const std::vector<const ScamCheckTransaction*>& trades) {
  std::vector<const ScamCheckTransaction*> buys;
  for (const auto* t : trades) {
    if (is_buy(*t)) buys.push_back(t);
  }
  std::stable_sort(buys.begin(), buys.end(), backtesting::scam_trades_by_time);
  std::unordered_map<std::string_view, std::size_t> in_window;  // buys per wallet inside the window
  std::size_t most = 0;
  std::size_t first = 0;
  for (const auto* buy : buys) {
    ++in_window[buy->trader_public_key];
    while (buy->timestamp - buys[first]->timestamp > kBurstWindowMs) {
      auto it = in_window.find(buys[first]->trader_public_key);
      // A wallet leaves the map with its last buy in the window, since the map's size is taken as
      // the number of distinct buyers.
      if (--it->second == 0) in_window.erase(it);
      ++first;
    }
    most = std::max(most, in_window.size());
  }
  return coordinated_buy_score_for(most);
}

double concentration_score(const std::vector<const ScamCheckTransaction*>& trades) {
  std::unordered_map<std::string_view, double> bought;
  double total = 0.0;
  for (const auto* t : trades) {
    if (!is_buy(*t)) continue;
    bought[t->trader_public_key] += std::abs(t->sol_amount);
    total += std::abs(t->sol_amount);
  }
  double top = 0.0;
  for (const auto& [wallet, sol] : bought) top = std::max(top, sol);
  return concentration_score_for(top, total);
}

}  // namespace

// Expects a to be no later than b; in reverse order the difference is negative and passes the
// window test at any distance. Whatever is not a buy is taken for a sell, so other kinds must be
// filtered out beforehand.
bool completes_round_trip(const ScamCheckTransaction& a, const ScamCheckTransaction& b) {
  return is_buy(a) != is_buy(b) && b.timestamp - a.timestamp <= kWashWindowMs &&
         same_amount(a.token_amount, b.token_amount);
}

double wash_trading_score_for(std::size_t paired, std::size_t trades) {
  if (trades == 0) return 0.0;
  const double share = static_cast<double>(paired) / static_cast<double>(trades);
  // Half of the trades in round trips already reaches 100; 2 of 8 give 50.
  return std::min(100.0, 200.0 * share);
}

double coordinated_buy_score_for(std::size_t most) {
  // Returning here also keeps the unsigned subtraction below from wrapping. Five buyers give 20,
  // and 13 or more give 100.
  if (most <= kNormalBurstBuyers) return 0.0;
  return std::min(100.0, 10.0 * static_cast<double>(most - kNormalBurstBuyers));
}

double concentration_score_for(double top, double total) {
  // Without any bought volume there is no share to compute.
  if (total <= 0.0) return 0.0;
  const double share = top / total;
  if (share <= kNormalTopBuyerShare) return 0.0;
  // Rises in a straight line from a share of 0.2 to 0.8: a top buyer with half the volume scores
  // 100 * 0.3 / 0.6 = 50.
  return std::min(100.0, 100.0 * (share - kNormalTopBuyerShare) / (kFullTopBuyerShare - kNormalTopBuyerShare));
}

ScamDetectionResult combine_scam_scores(double wash_trading, double coordinated_buying, double concentration) {
  ScamDetectionResult r;
  r.wash_trading_score = wash_trading;
  r.coordinated_buy_score = coordinated_buying;
  r.concentration_score = concentration;
  // Scores of 50, 20 and 50 give 20 + 7 + 12.5 = 39.5.
  r.suspicion_score = std::clamp(
      kWashWeight * wash_trading + kCoordinatedWeight * coordinated_buying + kConcentrationWeight * concentration, 0.0,
      100.0);
  r.level = suspicion_level_for_score(r.suspicion_score);
  r.is_likely_scam = r.suspicion_score >= kLikelyScamScore;
  return r;
}

ScamDetectionResult detect_scam_patterns(const std::vector<ScamCheckTransaction>& transactions) {
  std::vector<const ScamCheckTransaction*> trades;
  for (const auto& t : transactions) {
    // Other kinds are dropped here, so they neither dilute the paired share nor stand between a
    // buy and its sell.
    if (is_buy(t) || is_sell(t)) trades.push_back(&t);
  }
  return combine_scam_scores(wash_trading_score(trades), coordinated_buy_score(trades), concentration_score(trades));
}

// Warns whatever the level, so choosing which results to log is up to the caller.
void log_scam_detection(const logging::Logger& log, std::string_view mint, const ScamDetectionResult& result) {
  log.warn("?? [SCAM-DETECTION] {} - Suspicion Level: {} (Score: {})", mint, to_string(result.level),
           result.suspicion_score);
}

}  // namespace quorvel::strategy
