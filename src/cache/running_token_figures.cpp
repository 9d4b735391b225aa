#include "cache/running_token_figures.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "cache/token_calculation.hpp"
#include "database/pool/trades_read_limit.hpp"

namespace quorvel::cache {
namespace {

constexpr std::size_t kTopHolders = 10;

void replace(std::multiset<double>& values, double old_value, double new_value) {
  values.erase(values.find(old_value));
  values.insert(new_value);
}

}  // namespace

void TimeOrderedSum::add(std::int64_t timestamp, double term) {
  if (!group_.empty() && timestamp == group_time_) {
    group_.push_back(term);
    value_ = before_;
    for (auto it = group_.rbegin(); it != group_.rend(); ++it) value_ += *it;
    return;
  }
  before_ = value_;
  group_.assign(1, term);
  group_time_ = timestamp;
  value_ += term;
}

RunningTokenFigures::RunningTokenFigures(const indicators::IndicatorParams& params)
    : params_(params), indicators_(params) {}

std::optional<RunningTokenFigures> RunningTokenFigures::of_stored(
    const std::vector<database::RawTransaction>& newest_first, const indicators::IndicatorParams& params) {
  if (newest_first.size() >= database::kPoolTradesReadPerMint) return std::nullopt;
  RunningTokenFigures figures(params);
  for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) {
    if (!figures.accepts(*it)) return std::nullopt;
    figures.add(*it);
  }
  return figures;
}

bool RunningTokenFigures::accepts(const database::RawTransaction& tx) const {
  if (static_cast<std::size_t>(count_) + 1 > database::kPoolTradesReadPerMint) return false;
  if (count_ > 0 && tx.timestamp < last_.timestamp) return false;
  if (signatures_.contains(database::signature_hash(tx.signature))) return false;
  return database::figures_read_back_unchanged(tx);
}

std::uint32_t RunningTokenFigures::wallet_of(const std::string& key) {
  const auto [it, added] = wallet_ids_.try_emplace(key, static_cast<std::uint32_t>(wallets_.size()));
  if (added) {
    wallets_.emplace_back();
    traded_.insert(0.0);
    bought_.insert(0.0);
  }
  return it->second;
}

void RunningTokenFigures::add_to_holdings(Wallet& w, std::int64_t timestamp, double held_term, double traded_term) {
  const double before = w.held.value();
  w.held.add(timestamp, held_term);
  const double after = w.held.value();
  // Compensated, so that balances that come and go leave no drift.
  const auto add_to_sum = [this](double x) {
    const double sum = holdings_sum_ + x;
    const double back = sum - holdings_sum_;
    holdings_error_ += (holdings_sum_ - (sum - back)) + (x - back);
    holdings_sum_ = sum;
  };
  if (before > 0.0) {
    holdings_.erase(holdings_.find(before));
    add_to_sum(-before);
  }
  if (after > 0.0) {
    holdings_.insert(after);
    add_to_sum(after);
  }
  const double traded_before = w.traded.value();
  w.traded.add(timestamp, traded_term);
  replace(traded_, traded_before, w.traded.value());
}

void RunningTokenFigures::add_leg(Wallet& w, const RecordTrade& tx) {
  const cache::ScamLeg leg = tx.leg();
  const std::size_t paired_before = w.trips.paired;
  if (!w.last_millisecond_legs.empty() && tx.timestamp == w.last_leg_time) {
    // A later-stored leg of the same millisecond goes before the others.
    w.last_millisecond_legs.push_back(leg);
    w.trips = w.before_last_millisecond;
    for (auto it = w.last_millisecond_legs.rbegin(); it != w.last_millisecond_legs.rend(); ++it)
      w.trips.add(*it);
  } else {
    w.before_last_millisecond = w.trips;
    w.last_millisecond_legs.assign(1, leg);
    w.last_leg_time = tx.timestamp;
    w.trips.add(leg);
  }
  paired_ = paired_ - paired_before + w.trips.paired;
}

void RunningTokenFigures::add_burst_buy(std::uint32_t wallet, std::int64_t timestamp) {
  burst_.emplace_back(timestamp, wallet);
  if (wallets_[wallet].buys_in_burst++ == 0) ++burst_buyers_;
  while (timestamp - burst_.front().first > cache::kBurstWindowMs) {
    if (--wallets_[burst_.front().second].buys_in_burst == 0) --burst_buyers_;
    burst_.pop_front();
  }
  most_burst_buyers_ = std::max(most_burst_buyers_, burst_buyers_);
}

void RunningTokenFigures::add_to_candle(const database::RawTransaction& tx) {
  const std::int64_t start = candle_period_start(tx.timestamp, kRecordCandleFrameMs);
  if (candle_ && start > candle_->candle.timestamp) {
    series_.add(close_candle(indicators_, candle_->candle));
    candle_.reset();
  }
  if (!candle_) {
    RunningCandle c;
    c.candle.timestamp = start;
    c.candle.open = tx.price;
    c.candle.close = tx.price;
    c.candle.high = 0.0;
    c.candle.low = std::numeric_limits<double>::infinity();
    c.first_time = tx.timestamp;
    c.last_time = tx.timestamp;
    candle_ = c;
  } else {
    // The candle opens with the later-stored trade of its first millisecond
    // and closes with the earlier-stored one of its last.
    if (tx.timestamp == candle_->first_time) candle_->candle.open = tx.price;
    if (tx.timestamp > candle_->last_time) {
      candle_->candle.close = tx.price;
      candle_->last_time = tx.timestamp;
    }
  }
  indicators::Candle& c = candle_->candle;
  c.high = std::max(c.high, tx.price);
  c.low = std::min(c.low, tx.price);
  candle_->volume.add(tx.timestamp, std::abs(tx.sol_amount));
  c.volume = candle_->volume.value();
}

void RunningTokenFigures::add(const database::RawTransaction& tx) {
  const RecordTrade kinds = RecordTrade::of(tx, 0);
  const bool buy = kinds.is(RecordTrade::kBuy);
  const bool sell = kinds.is(RecordTrade::kSell);
  const double cap = kinds.cap_in_sol;
  if (count_ == 0 || tx.timestamp == first_.timestamp) first_ = TradeEnd::of(tx);
  if (count_ == 0 || tx.timestamp > last_.timestamp) last_ = TradeEnd::of(tx);
  if (count_ == 0) {
    min_price_ = max_price_ = tx.price;
    min_cap_ = max_cap_ = cap;
  } else {
    min_price_ = std::min(min_price_, tx.price);
    max_price_ = std::max(max_price_, tx.price);
    min_cap_ = std::min(min_cap_, cap);
    max_cap_ = std::max(max_cap_, cap);
  }
  sums_.add(kinds);
  buys_upto_.push_back((times_.empty() ? 0 : buys_upto_.back()) + buy);
  sells_upto_.push_back((times_.empty() ? 0 : sells_upto_.back()) + sell);
  times_.push_back(tx.timestamp);
  signatures_.insert(database::signature_hash(tx.signature));
  ++count_;

  const std::uint32_t id = wallet_of(tx.trader_public_key);
  Wallet& w = wallets_[id];
  add_to_holdings(w, tx.timestamp, kinds.held_change(), tx.sol_amount);
  if (!kinds.is(RecordTrade::kLeg)) return;
  ++legs_;
  add_leg(w, kinds);
  if (kinds.is(RecordTrade::kExactBuy)) {
    const double bought_before = w.bought.value();
    w.bought.add(tx.timestamp, std::abs(tx.sol_amount));
    replace(bought_, bought_before, w.bought.value());
    add_burst_buy(id, tx.timestamp);
  }
  add_to_candle(tx);
}

records::TokenData RunningTokenFigures::record(const database::RecordMetadata& metadata, double sol_usd_price,
                                      std::int64_t now_ms, ScamDetectionResult& scam) const {
  RecordTradeParts parts;
  // A positive price keeps the order of the capitalisations.
  parts.figures.totals = {count_, first_, last_};
  sums_.fill(parts.figures);
  parts.figures.min_price = min_price_;
  parts.figures.max_price = max_price_;
  parts.figures.min_market_cap = min_cap_ * sol_usd_price;
  parts.figures.max_market_cap = max_cap_ * sol_usd_price;

  const auto from = std::lower_bound(times_.begin(), times_.end(), now_ms - kOneMinuteMs) - times_.begin();
  const std::int32_t buys = count_ > 0 ? buys_upto_.back() : 0;
  const std::int32_t sells = count_ > 0 ? sells_upto_.back() : 0;
  const std::int32_t buys_before = from > 0 ? buys_upto_[from - 1] : 0;
  const std::int32_t sells_before = from > 0 ? sells_upto_[from - 1] : 0;
  parts.counts = {buys, sells, buys - buys_before, sells - sells_before};

  HolderFigures& holders = parts.holders;
  holders.holders = static_cast<std::int32_t>(holdings_.size());
  std::size_t taken = 0;
  for (auto it = holdings_.rbegin(); it != holdings_.rend() && taken < kTopHolders; ++it, ++taken)
    holders.top_ten += *it;
  holders.all = holdings_.size() <= kTopHolders ? holders.top_ten : holdings_sum_ + holdings_error_;
  if (!traded_.empty()) holders.largest_traded = std::max(0.0, *traded_.rbegin());
  if (metadata.dev_address) {
    const auto dev = wallet_ids_.find(*metadata.dev_address);
    if (dev != wallet_ids_.end()) holders.dev_held = wallets_[dev->second].held.value();
  }

  const double top_buyer = bought_.empty() ? 0.0 : std::max(0.0, *bought_.rbegin());
  parts.scam = cache::combine_scam_scores(
      wash_trading_score_for(paired_, legs_), coordinated_buy_score_for(most_burst_buyers_),
      concentration_score_for(top_buyer, parts.figures.sol_of_exact_buys));
  scam = parts.scam;
  records::TokenData t = record_of_parts(metadata, parts, sol_usd_price);

  if (candle_ && candle_->candle.timestamp + kRecordCandleFrameMs <= now_ms) {
    auto indicators = indicators_;
    const ClosedCandle closed = close_candle(indicators, candle_->candle);
    series_.fill(t, &closed);
  } else {
    series_.fill(t);
  }
  fill_scores_and_texts(t, now_ms);
  return t;
}

}  // namespace quorvel::cache
