/*
 * Scores a token's buys and sells for three patterns and blends them into one suspicion score. Raw
 * transactions are first reduced to legs with numbered wallets; each pattern function then works
 * out its own figures from the same span of legs and hands them to a scoring function that maps
 * them to 0 to 100. Nothing is kept between calls, so a caller with running figures can use the
 * scoring functions directly and combine their results the same way.
 */
#include "cache/scam_detection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "utils/exact_sum.hpp"
#include "utils/text_ids.hpp"

namespace quorvel::cache {

namespace {

// The weights add up to 1, so three scores of 0 to 100 combine into one of 0 to 100.
constexpr double kWashWeight = 0.40;
constexpr double kCoordinatedWeight = 0.35;
constexpr double kConcentrationWeight = 0.25;

constexpr std::int64_t kWashWindowMs = 60'000;
constexpr double kWashAmountTolerance = 0.01;
constexpr std::size_t kNormalBurstBuyers = 3;
constexpr double kNormalTopBuyerShare = 0.2;
constexpr double kFullTopBuyerShare = 0.8;

// Oldest first, on legs or on pointers to them.
struct LegsByTime {
  bool operator()(const ScamLeg& a, const ScamLeg& b) const { return a.timestamp < b.timestamp; }
  bool operator()(const ScamLeg* a, const ScamLeg* b) const { return (*this)(*a, *b); }
};
constexpr LegsByTime legs_by_time{};

// The legs mostly come in time order already.
template <class Iterator>
void sort_by_time(Iterator begin, Iterator end) {
  // The sort is stable so that legs of one millisecond keep the order given; shuffling them could
  // pair a wallet's legs differently.
  if (!std::is_sorted(begin, end, legs_by_time)) std::stable_sort(begin, end, legs_by_time);
}

bool same_amount(double a, double b) {
  // The tolerance is relative to the larger amount: 99.5 against 100 matches, 98 against 100 does
  // not. Two zero amounts match.
  return std::abs(a - b) <= kWashAmountTolerance * std::max(std::abs(a), std::abs(b));
}

// Whether `b`, the wallet's next buy or sell after `a`, closes a round trip with it.
bool completes_round_trip(const ScamLeg& a, const ScamLeg& b) {
  // Needs `b` no older than `a`: a negative gap would pass the window test whatever its size.
  return a.buy != b.buy && b.timestamp - a.timestamp <= kWashWindowMs &&
         same_amount(a.token_amount, b.token_amount);
}

// Each wallet's legs in time order; a buy and a sell next to each other, of
// the same amount and within the window, form one round trip.
double wash_trading_score(std::span<const ScamLeg> legs, std::size_t wallets) {
  if (legs.empty()) return 0.0;
  // Each wallet's legs side by side, in the order given.
  std::vector<std::size_t> starts(wallets + 1, 0);
  for (const auto& leg : legs) ++starts[leg.wallet + 1];
  // Turns counts into offsets: for legs of wallets 0, 1, 0 the counts 0, 2, 1 become 0, 2, 3, so
  // wallet 0 owns slots 0 and 1 and wallet 1 owns slot 2.
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  std::vector<const ScamLeg*> by_wallet(legs.size());
  // The write cursors are a copy, because `starts` must stay intact to bound each wallet's range
  // below.
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (const auto& leg : legs) by_wallet[next[leg.wallet]++] = &leg;
  std::size_t paired = 0;
  for (std::size_t w = 0; w < wallets; ++w) {
    const auto own = by_wallet.begin() + static_cast<std::ptrdiff_t>(starts[w]);
    const std::size_t count = starts[w + 1] - starts[w];
    sort_by_time(own, own + static_cast<std::ptrdiff_t>(count));
    RoundTrips trips;
    for (std::size_t i = 0; i < count; ++i) trips.add(*own[i]);
    paired += trips.paired;
  }
  return wash_trading_score_for(paired, legs.size());
}

// The largest number of distinct buyers inside any window, over the buys in
// time order.
double coordinated_buy_score(std::span<const ScamLeg> legs, std::size_t wallets) {
  std::vector<const ScamLeg*> buys;
  for (const auto& leg : legs) {
    if (leg.buy) buys.push_back(&leg);
  }
  sort_by_time(buys.begin(), buys.end());
  std::vector<std::size_t> in_window(wallets, 0);  // buys per wallet inside the window
  std::size_t buyers = 0;
  std::size_t most = 0;
  std::size_t first = 0;
  for (const auto* buy : buys) {
    if (in_window[buy->wallet]++ == 0) ++buyers;
    // Buys exactly 5,000 ms apart still share a window. The loop stops at the newest buy at the
    // latest, whose gap to itself is 0.
    while (buy->timestamp - buys[first]->timestamp > kBurstWindowMs) {
      if (--in_window[buys[first]->wallet] == 0) --buyers;
      ++first;
    }
    most = std::max(most, buyers);
  }
  return coordinated_buy_score_for(most);
}

double concentration_score(std::span<const ScamLeg> legs, std::size_t wallets) {
  std::vector<double> bought(wallets, 0.0);
  // Exact, as a record's figures keep it while trades come and go.
  utils::ExactSum total;
  for (const auto& leg : legs) {
    if (!leg.buy) continue;
    bought[leg.wallet] += std::abs(leg.sol_amount);
    total.add(std::abs(leg.sol_amount));
  }
  double top = 0.0;
  for (const double sol : bought) top = std::max(top, sol);
  return concentration_score_for(top, total.value());
}

}  // namespace

// Expects one wallet's legs, oldest first. A match clears `open`, so no leg counts twice: buy 100,
// sell 100, buy 100 in quick succession gives 2 paired and leaves the third open.
void RoundTrips::add(const ScamLeg& leg) {
  if (open && completes_round_trip(*open, leg)) {
    paired += 2;
    open.reset();
  } else {
    // The earlier open leg is given up here, since only neighbouring legs can pair.
    open = leg;
  }
}

double wash_trading_score_for(std::size_t paired, std::size_t trades) {
  if (trades == 0) return 0.0;
  const double share = static_cast<double>(paired) / static_cast<double>(trades);
  // Doubling lets half the trades reach the cap: 2 paired of 8 is a share of 0.25 and scores 50.
  return std::min(100.0, 200.0 * share);
}

double coordinated_buy_score_for(std::size_t most) {
  // This also keeps the unsigned subtraction below from wrapping. Five buyers score 20, thirteen
  // or more score 100.
  if (most <= kNormalBurstBuyers) return 0.0;
  return std::min(100.0, 10.0 * static_cast<double>(most - kNormalBurstBuyers));
}

double concentration_score_for(double top, double total) {
  // Without SOL bought there is no share to judge, and the division below would be by zero.
  if (total <= 0.0) return 0.0;
  const double share = top / total;
  if (share <= kNormalTopBuyerShare) return 0.0;
  // Linear between the two bounds: a share of 0.5 gives 100 * 0.3 / 0.6 = 50.
  return std::min(100.0, 100.0 * (share - kNormalTopBuyerShare) / (kFullTopBuyerShare - kNormalTopBuyerShare));
}

ScamDetectionResult combine_scam_scores(double wash_trading, double coordinated_buying, double concentration) {
  ScamDetectionResult r;
  r.wash_trading_score = wash_trading;
  r.coordinated_buy_score = coordinated_buying;
  r.concentration_score = concentration;
  // Scores of 100, 20 and 50 give 40 + 7 + 12.5 = 59.5. Two patterns at 100 with the third at 0
  // reach at most 75, so the likely-scam flag needs all three.
  r.suspicion_score = std::clamp(
      kWashWeight * wash_trading + kCoordinatedWeight * coordinated_buying + kConcentrationWeight * concentration, 0.0,
      100.0);
  r.level = config::suspicion_level_for_score(r.suspicion_score);
  r.is_likely_scam = r.suspicion_score >= kLikelyScamScore;
  return r;
}

ScamDetectionResult detect_scam_patterns(const std::vector<ScamCheckTransaction>& transactions) {
  utils::TextIds wallets(transactions.size());
  std::vector<ScamLeg> legs;
  legs.reserve(transactions.size());
  for (const auto& t : transactions) {
    const bool buy = t.tx_type == "buy";
    if (buy || t.tx_type == "sell")
      legs.push_back({wallets.of(t.trader_public_key), buy, t.token_amount, t.timestamp, t.sol_amount});
  }
  return detect_scam_patterns(legs, wallets.size());
}

ScamDetectionResult detect_scam_patterns(std::span<const ScamLeg> legs, std::size_t wallets) {
  return combine_scam_scores(wash_trading_score(legs, wallets), coordinated_buy_score(legs, wallets),
                             concentration_score(legs, wallets));
}

void log_scam_detection(const logging::Logger& log, std::string_view mint, const ScamDetectionResult& result) {
  log.warn("?? [SCAM-DETECTION] {} - Suspicion Level: {} (Score: {})", mint, to_string(result.level),
           result.suspicion_score);
}

}  // namespace quorvel::cache
