#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "config/trading_configuration.hpp"
#include "log/log.hpp"

namespace quorvel::cache {

// One stored transaction of a token as the scam detection reads it.
struct ScamCheckTransaction {
  std::string trader_public_key;
  std::string tx_type;
  double token_amount = 0.0;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  double sol_amount = 0.0;
};

// A buy or a sell as the detection reads it, its wallet numbered, so that
// callers holding many trades walk no texts.
struct ScamLeg {
  std::uint32_t wallet = 0;
  bool buy = false;  // a sell otherwise
  double token_amount = 0.0;
  std::int64_t timestamp = 0;
  double sol_amount = 0.0;
};

// A combined score at or above this marks the token as a likely scam.
inline constexpr double kLikelyScamScore = 85.0;

struct ScamDetectionResult {
  // Pattern scores, each 0 to 100.
  double wash_trading_score = 0.0;
  double coordinated_buy_score = 0.0;
  double concentration_score = 0.0;
  // Their weighted sum, 0 to 100, graded into `level`.
  double suspicion_score = 0.0;
  config::SuspicionLevel level = config::SuspicionLevel::Clean;
  bool is_likely_scam = false;

  bool operator==(const ScamDetectionResult&) const = default;
};

// Looks at the token's buys and sells (other kinds are passed over) for three
// patterns and weighs them 0.40, 0.35 and 0.25:
// - wash trading: share of trades in which one wallet sells and buys back the
//   same token amount (within 1 %) within 60 s; half of all trades gives 100;
// - coordinated buying: most distinct buyers inside any 5 s window; up to 3 is
//   normal, each one more adds 10;
// - concentration: the largest buyer's share of the SOL bought; up to 20 % is
//   normal, 80 % or more gives 100.
ScamDetectionResult detect_scam_patterns(const std::vector<ScamCheckTransaction>& transactions);
// The same over the buys and sells of wallets numbered below `wallets`.
ScamDetectionResult detect_scam_patterns(std::span<const ScamLeg> legs, std::size_t wallets);

// The pieces of that detection, for callers that keep its figures as trades
// arrive: the window of a burst of buyers, the pairing into round trips, and
// each pattern's score from its figures (buy and sell trades, those in round
// trips; most buyers in a burst; largest buyer's and all SOL bought).
inline constexpr std::int64_t kBurstWindowMs = 5'000;
// One wallet's buys and sells, taken in time order and greedily paired into
// round trips: a leg belongs to at most one.
struct RoundTrips {
  std::size_t paired = 0;
  std::optional<ScamLeg> open;  // the last leg, unpaired
  void add(const ScamLeg& leg);
};
double wash_trading_score_for(std::size_t paired, std::size_t trades);
double coordinated_buy_score_for(std::size_t most);
double concentration_score_for(double top, double total);

// The weighted sum of three pattern scores, its grade and the likely-scam flag.
ScamDetectionResult combine_scam_scores(double wash_trading, double coordinated_buying, double concentration);

// The warning the token cache writes for each token it calculates, under its
// own log target `log`.
void log_scam_detection(const logging::Logger& log, std::string_view mint, const ScamDetectionResult& result);

}  // namespace quorvel::cache
