/*
 * Turns a token's trades into per-wallet tallies and a list of early trades, then scores them.
 * rug_check_inputs finds the launch time, tallies the trades by wallet and keeps only the wallets
 * that sold. Two checks read those tallies, the other two the early trades, both measured from the
 * same launch. A check that finds nothing returns a score of 0 and no reasons.
 */
#include "strategy/rug_checks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "utils/number_orderings.hpp"

namespace quorvel::strategy {

RugTransaction rug_transaction_of(const database::RawTransaction& tx) {
  return {tx.trader_public_key, tx.tx_type, tx.token_amount, tx.sol_amount, tx.timestamp};
}

namespace {

constexpr std::int64_t kCoordinatedWindowMs = 15'000;

}  // namespace

bool in_early_window(std::int64_t timestamp, std::int64_t start) {
  std::int64_t until = 0;
  // Signed overflow is undefined, so a start near the type's maximum gets the maximum as its end
  // instead. There is no lower bound: a time before start counts as early too.
  if (__builtin_add_overflow(start, kEarlyWindowMs, &until)) until = std::numeric_limits<std::int64_t>::max();
  return timestamp <= until;
}

// The pointers lead into the caller's vector and hold only while it lives unchanged.
std::vector<const RugAnticipationTrade*> select_early_sells(const std::vector<RugAnticipationTrade>& trades,
                                                           std::int64_t start) {
  std::vector<const RugAnticipationTrade*> sells;
  for (const RugAnticipationTrade& t : trades) {
    if (t.tx_type == "sell" && in_early_window(t.timestamp, start)) sells.push_back(&t);
  }
  return sells;
}

void add_to_tally(TraderActivity& a, bool first, const std::string& tx_type, double token_amount, double sol_amount,
                  std::int64_t timestamp) {
  // A new tally holds zeros, and the min below would keep 0 over any later time, so the first
  // transaction sets both ends. Transactions of other kinds move the times too, but no count or
  // sum.
  if (first) a.first_seen = a.last_seen = timestamp;
  a.first_seen = std::min(a.first_seen, timestamp);
  a.last_seen = std::max(a.last_seen, timestamp);
  if (tx_type == "buy") {
    ++a.buy_count;
    a.sol_bought += std::abs(sol_amount);
    a.tokens_bought += std::abs(token_amount);
  } else if (tx_type == "sell") {
    ++a.sell_count;
    a.sol_sold += std::abs(sol_amount);
    a.tokens_sold += std::abs(token_amount);
  }
}

TraderMap aggregate_trades_by_trader(const std::vector<RugTransaction>& trades) {
  TraderMap traders;
  for (const RugTransaction& t : trades) {
    auto [it, fresh] = traders.try_emplace(t.trader_public_key);
    if (fresh) it->second.wallet = t.trader_public_key;
    add_to_tally(it->second, fresh, t.tx_type, t.token_amount, t.sol_amount, t.timestamp);
  }
  return traders;
}

RugCheckInputs rug_check_inputs(const std::vector<RugTransaction>& trades) {
  RugCheckInputs inputs;
  inputs.transactions = trades.size();
  if (trades.empty()) return inputs;
  // Searched for rather than taken from the front, so the result does not depend on the trades
  // being sorted by time.
  inputs.launch = std::min_element(trades.begin(), trades.end(), [](const auto& a, const auto& b) {
                    return a.timestamp < b.timestamp;
                  })->timestamp;
  TraderMap all = aggregate_trades_by_trader(trades);
  std::vector<TraderActivity> sellers;
  for (const RugTransaction& t : trades) {
    const auto found = all.find(t.trader_public_key);
    // A seller is moved out and erased at its first trade, so its later trades find nothing and it
    // is listed once. Trades A buy, B sell, A sell give the order A, B, since A's first trade
    // counts even though it is a buy.
    if (found == all.end() || found->second.sell_count == 0) continue;
    sellers.push_back(std::move(found->second));
    all.erase(found);
  }
  inputs.traders = traders_in_turn(std::move(sellers));
  for (const RugTransaction& t : trades)
    if (in_early_window(t.timestamp, inputs.launch)) inputs.trades.push_back({t.tx_type, t.timestamp});
  return inputs;
}

TraderMap traders_in_turn(std::vector<TraderActivity> sellers) {
  TraderMap traders;
  for (TraderActivity& seller : sellers) {
    // The key is copied first, because moving the seller takes its wallet string along.
    std::string wallet = seller.wallet;
    traders.emplace(std::move(wallet), std::move(seller));
  }
  return traders;
}

std::vector<const TraderActivity*> collect_sell_only_wallets(const TraderMap& traders) {
  std::vector<const TraderActivity*> out;
  for (const auto& [wallet, a] : traders) {
    if (a.buy_count == 0 && a.sell_count != 0) out.push_back(&a);
  }
  return out;
}

RugCheckResult check_preallocation_wallets(const TraderMap& traders) {
  const std::vector<const TraderActivity*> sellers = collect_sell_only_wallets(traders);
  RugCheckResult r;
  if (sellers.empty()) return r;
  double sol = 0.0;
  double tokens = 0.0;
  for (const TraderActivity* a : sellers) {
    sol += a->sol_sold;
    tokens += a->tokens_sold;
  }
  // The score depends on the number of wallets alone; the sums of tokens and SOL only feed the
  // texts.
  r.score = sellers.size() == 1 ? 20.0 : 40.0;
  fmt::print("  [RUG-CHECK] Pre-allocated wallets: {} sold {:.0f} tokens for {:.4f} SOL without buying\n",
             sellers.size(), tokens, sol);
  r.reasons.push_back(fmt::format("{} wallet(s) sold without buying ({:.4f} SOL)", sellers.size(), sol));
  return r;
}

RugCheckResult check_early_sells(const std::vector<RugAnticipationTrade>& trades, std::int64_t launch) {
  const std::size_t sells = select_early_sells(trades, launch).size();
  RugCheckResult r;
  if (sells == 0) return r;
  // Three sells give 15; from five on the score stays at 25.
  r.score = std::min(25.0, 5.0 * static_cast<double>(sells));
  fmt::print("  [RUG-CHECK] Early sells: {} in the first 2 minutes\n", sells);
  r.reasons.push_back(fmt::format("{} sell(s) in the first 2 minutes", sells));
  return r;
}

RugCheckResult check_early_sell_buy_ratio(const std::vector<RugAnticipationTrade>& trades, std::int64_t launch) {
  const std::size_t sells = select_early_sells(trades, launch).size();
  const auto buys = static_cast<std::size_t>(std::count_if(trades.begin(), trades.end(), [&](const RugAnticipationTrade& t) {
    return t.tx_type == "buy" && in_early_window(t.timestamp, launch);
  }));
  RugCheckResult r;
  if (sells == 0) return r;
  // Dividing by zero buys is avoided by using the sell count, so one sell without buys is 1.0 and
  // scores 25, while one sell against two buys is 0.5 and scores 15.
  const double ratio = buys > 0 ? static_cast<double>(sells) / static_cast<double>(buys) : static_cast<double>(sells);
  fmt::print("  [RUG-CHECK] Early sell/buy ratio: {:.2f} ({} sells, {} buys)\n", ratio, sells, buys);
  if (ratio >= 1.0) {
    r.score = 25.0;
  } else if (ratio >= 0.5) {
    r.score = 15.0;
  } else {
    return r;
  }
  r.reasons.push_back(fmt::format("Early sell/buy ratio {:.2f}", ratio));
  return r;
}

// Slides a window over the sorted times, one per selling wallet, so the window's length in entries
// is its number of wallets. Both ends only move forward.
RugCheckResult check_coordinated_sells(const TraderMap& traders, std::int64_t launch) {
  std::vector<std::int64_t> times;
  for (const auto& [wallet, a] : traders) {
    if (a.sell_count > 0) times.push_back(a.last_seen);
  }
  std::stable_sort(times.begin(), times.end(), utils::times_ascending);
  std::size_t most = 0;
  std::int64_t most_from = 0;
  // For times 0, 10, 16 and 20 s, the entry at 16 s pushes out 0, and the one at 20 s leaves 10,
  // 16 and 20 inside: most is 3, starting at 10 s, for a score of 15. Exactly 15 s apart still
  // fits.
  for (std::size_t first = 0, last = 0; last < times.size(); ++last) {
    while (times[last] - times[first] > kCoordinatedWindowMs) ++first;
    // Strictly greater, so among equally full windows the earliest gives the start time in the
    // reason.
    if (last - first + 1 > most) {
      most = last - first + 1;
      most_from = times[first];
    }
  }
  RugCheckResult r;
  if (most >= 5) {
    r.score = 30.0;
  } else if (most >= 3) {
    r.score = 15.0;
  } else {
    return r;
  }
  r.reasons.push_back(
      fmt::format("{} wallets sold within 15 s, {} s after launch", most, (most_from - launch) / 1000));
  return r;
}

}  // namespace quorvel::strategy
