#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/raw_transaction.hpp"

namespace quorvel::strategy {

// One stored trade as the rug checks see it.
struct RugTransaction {
  std::string trader_public_key;
  std::string tx_type;  // "buy", "sell", or a kind the checks pass over
  double token_amount = 0.0;
  double sol_amount = 0.0;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
};

// A trade as the early-sell checks see it: its kind and its time.
struct RugAnticipationTrade {
  std::string tx_type;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch

  bool operator==(const RugAnticipationTrade&) const = default;
};

RugTransaction rug_transaction_of(const database::RawTransaction& tx);

// One wallet's tally over a token's trades.
struct TraderActivity {
  std::string wallet;
  std::int64_t buy_count = 0;
  std::int64_t sell_count = 0;
  double sol_bought = 0.0;  // sums of absolute amounts, by side
  double sol_sold = 0.0;
  double tokens_bought = 0.0;
  double tokens_sold = 0.0;
  std::int64_t first_seen = 0;  // times of the wallet's earliest and latest transaction, of any kind
  std::int64_t last_seen = 0;

  bool operator==(const TraderActivity&) const = default;
};

using TraderMap = std::unordered_map<std::string, TraderActivity>;

// Adds one transaction of the wallet to its tally, `first` when the tally
// holds none yet; the wallet itself is left as it stands.
void add_to_tally(TraderActivity& a, bool first, const std::string& tx_type, double token_amount, double sol_amount,
                  std::int64_t timestamp);

// A check's contribution to the rug score and the reasons behind it.
struct RugCheckResult {
  double score = 0.0;
  std::vector<std::string> reasons;
};

// The early-sell window after launch, inclusive.
inline constexpr std::int64_t kEarlyWindowMs = 120'000;

// Whether `timestamp` is at most two minutes after `start`.
bool in_early_window(std::int64_t timestamp, std::int64_t start);

// The trades of type exactly "sell" at most two minutes (120,000 ms
// inclusive) after `start`, in input order.
std::vector<const RugAnticipationTrade*> select_early_sells(const std::vector<RugAnticipationTrade>& trades,
                                                           std::int64_t start);

TraderMap aggregate_trades_by_trader(const std::vector<RugTransaction>& trades);

// What the checks read of a token's trades: the early-sell checks pass over
// the trades after the early window, the other two over the wallets that
// never sold.
struct RugCheckInputs {
  std::size_t transactions = 0;  // all of the token's
  std::int64_t launch = 0;       // the earliest one's time
  std::vector<RugAnticipationTrade> trades;  // those of the early window, in the read's order
  // The tallies of the wallets that sold, put in as the read first shows
  // each: the map then walks them in one order whoever built it, and the
  // sums over them come out the same.
  TraderMap traders;
};

// From every trade of a token, in the read's order.
RugCheckInputs rug_check_inputs(const std::vector<RugTransaction>& trades);

// The map of `sellers`, tallies in the order the read first shows them.
TraderMap traders_in_turn(std::vector<TraderActivity> sellers);

// The tallies of wallets that sold and never bought, in the map's order.
std::vector<const TraderActivity*> collect_sell_only_wallets(const TraderMap& traders);

// Wallets that sold tokens they never bought hold a pre-allocated supply:
// 20 for one such wallet, 40 for more.
RugCheckResult check_preallocation_wallets(const TraderMap& traders);

// Sells within two minutes of launch: 5 each, at most 25.
RugCheckResult check_early_sells(const std::vector<RugAnticipationTrade>& trades, std::int64_t launch);

// Sells per buy within two minutes of launch (the sell count itself without
// buys): 25 from 1.0, 15 from 0.5, else 0.
RugCheckResult check_early_sell_buy_ratio(const std::vector<RugAnticipationTrade>& trades, std::int64_t launch);

// Selling wallets whose latest trades fall inside one 15 s window: 30 from 5
// wallets, 15 from 3. The tally keeps no single sell times, so a selling
// wallet's latest trade stands for its sell.
RugCheckResult check_coordinated_sells(const TraderMap& traders, std::int64_t launch);

}  // namespace quorvel::strategy
