#include "cache/scam_detection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "utils/text_ids.hpp"

namespace quorvel::strategy {

namespace {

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

// Oldest first, on trades or on pointers to them.
struct TradesByTime {
  bool operator()(const ScamCheckTransaction& a, const ScamCheckTransaction& b) const {
    return a.timestamp < b.timestamp;
  }
  bool operator()(const ScamCheckTransaction* a, const ScamCheckTransaction* b) const { return (*this)(*a, *b); }
};
constexpr TradesByTime trades_by_time{};

// A buy or sell with its wallet numbered, so that figures per wallet live in
// vectors rather than maps hashing the wallet's text at every step.
struct WalletTrade {
  const ScamCheckTransaction* trade;
  std::uint32_t wallet;
};

// The trades mostly come in time order already.
template <class Iterator, class Less>
void sort_by_time(Iterator begin, Iterator end, Less earlier) {
  if (!std::is_sorted(begin, end, earlier)) std::stable_sort(begin, end, earlier);
}

bool earlier(const WalletTrade& a, const WalletTrade& b) { return trades_by_time(a.trade, b.trade); }

bool same_amount(double a, double b) {
  return std::abs(a - b) <= kWashAmountTolerance * std::max(std::abs(a), std::abs(b));
}

// Each wallet's trades in time order; a buy and a sell next to each other, of
// the same amount and within the window, form one round trip. A trade belongs
// to at most one round trip.
double wash_trading_score(const std::vector<WalletTrade>& trades, std::size_t wallets) {
  if (trades.empty()) return 0.0;
  // Each wallet's trades side by side, in the order given.
  std::vector<std::size_t> starts(wallets + 1, 0);
  for (const auto& t : trades) ++starts[t.wallet + 1];
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  std::vector<const ScamCheckTransaction*> by_wallet(trades.size());
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (const auto& t : trades) by_wallet[next[t.wallet]++] = t.trade;
  std::size_t paired = 0;
  for (std::size_t w = 0; w < wallets; ++w) {
    const auto own = by_wallet.begin() + static_cast<std::ptrdiff_t>(starts[w]);
    const std::size_t count = starts[w + 1] - starts[w];
    sort_by_time(own, own + static_cast<std::ptrdiff_t>(count), trades_by_time);
    for (std::size_t i = 0; i + 1 < count; ++i) {
      if (completes_round_trip(*own[i], *own[i + 1])) {
        paired += 2;
        ++i;
      }
    }
  }
  return wash_trading_score_for(paired, trades.size());
}

// The largest number of distinct buyers inside any window, over the buys in
// time order.
double coordinated_buy_score(const std::vector<WalletTrade>& trades, std::size_t wallets) {
  std::vector<WalletTrade> buys;
  for (const auto& t : trades) {
    if (is_buy(*t.trade)) buys.push_back(t);
  }
  sort_by_time(buys.begin(), buys.end(), earlier);
  std::vector<std::size_t> in_window(wallets, 0);  // buys per wallet inside the window
  std::size_t buyers = 0;
  std::size_t most = 0;
  std::size_t first = 0;
  for (const auto& buy : buys) {
    if (in_window[buy.wallet]++ == 0) ++buyers;
    while (buy.trade->timestamp - buys[first].trade->timestamp > kBurstWindowMs) {
      if (--in_window[buys[first].wallet] == 0) --buyers;
      ++first;
    }
    most = std::max(most, buyers);
  }
  return coordinated_buy_score_for(most);
}

double concentration_score(const std::vector<WalletTrade>& trades, std::size_t wallets) {
  std::vector<double> bought(wallets, 0.0);
  double total = 0.0;
  for (const auto& t : trades) {
    if (!is_buy(*t.trade)) continue;
    bought[t.wallet] += std::abs(t.trade->sol_amount);
    total += std::abs(t.trade->sol_amount);
  }
  double top = 0.0;
  for (const double sol : bought) top = std::max(top, sol);
  return concentration_score_for(top, total);
}

}  // namespace

bool completes_round_trip(const ScamCheckTransaction& a, const ScamCheckTransaction& b) {
  return is_buy(a) != is_buy(b) && b.timestamp - a.timestamp <= kWashWindowMs &&
         same_amount(a.token_amount, b.token_amount);
}

double wash_trading_score_for(std::size_t paired, std::size_t trades) {
  if (trades == 0) return 0.0;
  const double share = static_cast<double>(paired) / static_cast<double>(trades);
  return std::min(100.0, 200.0 * share);
}

double coordinated_buy_score_for(std::size_t most) {
  if (most <= kNormalBurstBuyers) return 0.0;
  return std::min(100.0, 10.0 * static_cast<double>(most - kNormalBurstBuyers));
}

double concentration_score_for(double top, double total) {
  if (total <= 0.0) return 0.0;
  const double share = top / total;
  if (share <= kNormalTopBuyerShare) return 0.0;
  return std::min(100.0, 100.0 * (share - kNormalTopBuyerShare) / (kFullTopBuyerShare - kNormalTopBuyerShare));
}

ScamDetectionResult combine_scam_scores(double wash_trading, double coordinated_buying, double concentration) {
  ScamDetectionResult r;
  r.wash_trading_score = wash_trading;
  r.coordinated_buy_score = coordinated_buying;
  r.concentration_score = concentration;
  r.suspicion_score = std::clamp(
      kWashWeight * wash_trading + kCoordinatedWeight * coordinated_buying + kConcentrationWeight * concentration, 0.0,
      100.0);
  r.level = suspicion_level_for_score(r.suspicion_score);
  r.is_likely_scam = r.suspicion_score >= kLikelyScamScore;
  return r;
}

ScamDetectionResult detect_scam_patterns(const std::vector<ScamCheckTransaction>& transactions) {
  utils::TextIds wallets(transactions.size());
  std::vector<WalletTrade> trades;
  trades.reserve(transactions.size());
  for (const auto& t : transactions) {
    if (is_buy(t) || is_sell(t)) trades.push_back({&t, wallets.of(t.trader_public_key)});
  }
  return combine_scam_scores(wash_trading_score(trades, wallets.size()), coordinated_buy_score(trades, wallets.size()),
                             concentration_score(trades, wallets.size()));
}

void log_scam_detection(const logging::Logger& log, std::string_view mint, const ScamDetectionResult& result) {
  log.warn("?? [SCAM-DETECTION] {} - Suspicion Level: {} (Score: {})", mint, to_string(result.level),
           result.suspicion_score);
}

}  // namespace quorvel::strategy
