/*
 * Keeps a token's newest trades, with everything its record needs of them, up to date as trades
 * arrive one by one. The constructor builds all of it from one read; after that, for a trade that
 * accepts lets through, add puts it in place, updates sums, wallets, candles and burst counts, and
 * lets the oldest trade go once the read limit is passed. rows_, row_signatures_ and row_buyers_
 * run in parallel, and entries before first_ have already left. record reads the kept figures,
 * walking the rows only when the extremes cannot be taken from them.
 */
#include "cache/trade_window.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "cache/candle_tracker.hpp"
#include "cache/record_candles.hpp"
#include "cache/token_calculation.hpp"
#include "database/pool/trades_read_limit.hpp"
#include "database/transaction_orderings.hpp"

namespace quorvel::cache {
namespace {

bool earlier(const RecordTrade& trade, std::int64_t timestamp) { return trade.timestamp < timestamp; }
bool earlier_than(std::int64_t timestamp, const RecordTrade& trade) { return timestamp < trade.timestamp; }
bool is_leg(const RecordTrade& trade) { return trade.is(RecordTrade::kLeg); }
bool is_buy_leg(const RecordTrade& trade) { return trade.is(RecordTrade::kExactBuy); }
// Of rows in time order from `first`, the place of the one the read leaves
// out: the oldest millisecond's first stored trade, which stands last among
// that millisecond's.
std::size_t leaving(const std::vector<RecordTrade>& rows, std::size_t first) {
  const auto oldest_first = rows.begin() + static_cast<std::ptrdiff_t>(first);
  // With times 5, 5, 5, 8 from place 0, past is 3 and the answer 2. There must be a row at first.
  const auto past = std::upper_bound(oldest_first, rows.end(), oldest_first->timestamp, earlier_than);
  return static_cast<std::size_t>(past - rows.begin()) - 1;
}

// The value at `at` leaves: those from `first` before it step up a place, so
// that the one at `first` is the one to let go of.
template <class T>
void step_up(std::vector<T>& values, std::size_t first, std::size_t at) {
  const auto begin = values.begin();
  // [a, b, c, d] with first 0 and at 2 becomes [a, a, b, d]; the caller then raises first past the
  // stale copy. Moving backward keeps the overlapping ranges from overwriting values still to be
  // moved.
  std::move_backward(begin + static_cast<std::ptrdiff_t>(first), begin + static_cast<std::ptrdiff_t>(at),
                     begin + static_cast<std::ptrdiff_t>(at) + 1);
}

// Those that left go at once only when they are a quarter of the kept, so
// that a trade leaving costs no move of the rest.
bool many_left(std::size_t left, std::size_t kept) { return left * 4 >= kept; }

bool regular(double figure) { return !std::isnan(figure) && !(figure == 0.0 && std::signbit(figure)); }

}  // namespace

// add lets at most one trade go, so the read must not hold more than kPoolTradesReadPerMint.
TradeWindow::TradeWindow(std::vector<database::RawTransaction> newest_first) {
  // The read answers equal times newest stored first; a stable sort keeps that.
  std::stable_sort(newest_first.begin(), newest_first.end(), database::transactions_by_time);
  rows_.reserve(newest_first.size());
  row_signatures_.reserve(newest_first.size());
  row_buyers_.reserve(newest_first.size());
  for (const auto& tx : newest_first) add_row(tx, rows_.size());
  recount_wallets();
  for (const auto& trade : rows_) count(trade, true);
  // Of one millisecond the row stored later stands first, and leaves last.
  for (auto group = rows_.begin(); group != rows_.end();) {
    const auto past = std::upper_bound(group, rows_.end(), group->timestamp, earlier_than);
    for (auto it = past; it != group;) stored_.push(*--it);
    group = past;
  }
  candles_ = record_candles(rows_);
  recount_buyers(first_, rows_.size());
}

bool TradeWindow::accepts(const database::RawTransaction& tx) const {
  // An equal time is let through, an earlier one is not, so a new trade can be followed only by
  // rows of its own millisecond; recounting just the last candle in add relies on that.
  if (trades() > 0 && tx.timestamp < rows_.back().timestamp) return false;
  return !signatures_.contains(database::signature_hash(tx.signature)) && database::figures_read_back_unchanged(tx);
}

void TradeWindow::add_row(const database::RawTransaction& tx, std::size_t at) {
  const std::uint64_t signature = database::signature_hash(tx.signature);
  signatures_.insert(signature);
  const auto offset = static_cast<std::ptrdiff_t>(at);
  rows_.insert(rows_.begin() + offset, RecordTrade::of(tx, wallets_.of(tx.trader_public_key)));
  row_signatures_.insert(row_signatures_.begin() + offset, signature);
  row_buyers_.insert(row_buyers_.begin() + offset, 0);
  ++rows_of_buyers_[0];
  wallet_figures_.resize(wallets_.size());
  wallet_rows_.resize(wallets_.size());
}

void TradeWindow::add(const database::RawTransaction& tx) {
  // Stored last, it goes first among the trades of its millisecond.
  const auto begin = rows_.begin() + static_cast<std::ptrdiff_t>(first_);
  const auto at = static_cast<std::size_t>(std::lower_bound(begin, rows_.end(), tx.timestamp, earlier) - rows_.begin());
  add_row(tx, at);
  const RecordTrade added = rows_[at];
  stored_.push(added);
  wallet_rows_[added.wallet].add(added);
  // Put before others of its millisecond, it changes the order of what
  // follows it in sums and pairings.
  const bool last = at + 1 == rows_.size();
  if (last) {
    // Worked on a copy, since replace_wallet_figures needs the old held and paired values to take
    // them out of holdings_ and paired_.
    WalletFigures figures = wallet_figures_[added.wallet];
    take_in(figures, added);
    replace_wallet_figures(added.wallet, figures);
  } else {
    recount_wallet(added.wallet);
  }
  count(added, true);
  if (is_leg(added)) {
    if (last) {
      add_to_record_candles(candles_, added);
    } else {
      recount_last_candle(added.timestamp);
    }
  }
  // Later buys of the same millisecond now have this one in their window, so the count runs to the
  // end. Any other trade keeps the 0 from add_row.
  if (is_buy_leg(added)) recount_buyers(at, rows_.size());
  if (trades() <= database::kPoolTradesReadPerMint) return;

  const RecordTrade gone = drop_oldest();
  // Wallets whose trades have all left keep their numbers until this renumbering. drop_left goes
  // first because renumber gets the whole of rows_, left rows included; the per-wallet tables are
  // indexed by the old numbers and must be rebuilt after it.
  if (wallets_.many_beside(trades())) {
    drop_left();
    wallets_.renumber(rows_, &RecordTrade::wallet);
    recount_wallets();
  } else {
    recount_wallet(gone.wallet);
  }
  count(gone, false);
  if (!is_leg(gone)) return;
  recount_first_candle();
  if (!is_buy_leg(gone)) return;
  // Only the bursts that held it change.
  const auto from = rows_.begin() + static_cast<std::ptrdiff_t>(first_);
  // The burst window includes its far edge, so a buy exactly kBurstWindowMs after the one that
  // left is recounted too.
  const auto past = std::upper_bound(from, rows_.end(), gone.timestamp + cache::kBurstWindowMs, earlier_than);
  recount_buyers(first_, static_cast<std::size_t>(past - rows_.begin()));
}

RecordTrade TradeWindow::drop_oldest() {
  const std::size_t at = leaving(rows_, first_);
  // Copied before step_up overwrites the place. The same trade is at the head of stored_ and is
  // the one its wallet's rows give up, as they follow the same order.
  const RecordTrade gone = rows_[at];
  signatures_.erase(signatures_.find(row_signatures_[at]));
  forget_buyers(row_buyers_[at]);
  stored_.pop();
  wallet_rows_[gone.wallet].drop_oldest();
  step_up(rows_, first_, at);
  step_up(row_signatures_, first_, at);
  step_up(row_buyers_, first_, at);
  // rows_.size() still counts the rows that left, so a vector of 1,000 is cut once 250 have gone.
  if (many_left(++first_, rows_.size())) drop_left();
  return gone;
}

void TradeWindow::drop_left() {
  const auto left = static_cast<std::ptrdiff_t>(first_);
  rows_.erase(rows_.begin(), rows_.begin() + left);
  row_signatures_.erase(row_signatures_.begin(), row_signatures_.begin() + left);
  row_buyers_.erase(row_buyers_.begin(), row_buyers_.begin() + left);
  first_ = 0;
}

void TradeWindow::WalletRows::add(const RecordTrade& trade) {
  // Goes before the wallet's trades of equal time, as in rows_, so that drop_oldest picks the same
  // trade in both.
  rows.insert(std::lower_bound(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end(), trade.timestamp, earlier),
              trade);
}

void TradeWindow::WalletRows::drop_oldest() {
  step_up(rows, first, leaving(rows, first));
  if (many_left(++first, rows.size())) {
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
    first = 0;
  }
}

void TradeWindow::count(const RecordTrade& trade, bool in) {
  const auto step = [in](std::size_t& counter) { counter = in ? counter + 1 : counter - 1; };
  if (is_leg(trade)) step(legs_);
  if (!regular(trade.price) || !regular(trade.cap_in_sol)) step(irregular_);
  if (in) {
    sums_.add(trade);
  } else {
    sums_.remove(trade);
  }
}

bool TradeWindow::fill_kept_extremes(TradeFigures& figures, double sol_usd_price) const {
  // Equal figures are the same figure unless they are zeros, whose sign the
  // walk takes from the first in order; a positive price keeps the order of
  // the capitalisations. NaN compares with nothing, and -0 would tie with 0.
  if (stored_.empty() || irregular_ > 0 || !(std::isfinite(sol_usd_price) && sol_usd_price > 0.0)) return false;
  const double min_cap = stored_.min_cap_in_sol() * sol_usd_price;
  const double max_cap = stored_.max_cap_in_sol() * sol_usd_price;
  // A tiny capitalisation can underflow to a zero of either sign here although irregular_ is 0, so
  // the walk has to decide. Nothing is written to figures before this last check.
  if (min_cap == 0.0 || max_cap == 0.0) return false;
  figures.min_price = stored_.min_price();
  figures.max_price = stored_.max_price();
  figures.min_market_cap = min_cap;
  figures.max_market_cap = max_cap;
  return true;
}

void TradeWindow::set_buyers(std::size_t i, std::uint32_t buyers) {
  // Forgetting first lets most_buyers_ sink before the new count may raise it: when the only row
  // at 4 goes to 3 and the others are at 2, the maximum falls to 2, then rises to 3.
  forget_buyers(row_buyers_[i]);
  row_buyers_[i] = buyers;
  if (buyers >= rows_of_buyers_.size()) rows_of_buyers_.resize(buyers + 1, 0);
  ++rows_of_buyers_[buyers];
  most_buyers_ = std::max(most_buyers_, buyers);
}

void TradeWindow::forget_buyers(std::uint32_t buyers) {
  --rows_of_buyers_[buyers];
  while (most_buyers_ > 0 && rows_of_buyers_[most_buyers_] == 0) --most_buyers_;
}

void TradeWindow::take_in(WalletFigures& figures, const RecordTrade& trade) {
  figures.held += trade.held_change();
  figures.traded_sol += trade.sol_amount;
  // Every trade moves the holding and the traded SOL, but only legs go on to the pairing, whose
  // result depends on the order they come in.
  if (!is_leg(trade)) return;
  if (is_buy_leg(trade)) figures.bought += std::abs(trade.sol_amount);
  figures.trips.add(trade.leg());
}

void TradeWindow::replace_wallet_figures(std::uint32_t wallet, const WalletFigures& figures) {
  WalletFigures& kept = wallet_figures_[wallet];
  paired_ = paired_ - kept.trips.paired + figures.trips.paired;
  // holdings_ stays in descending order and holds positive amounts alone. The old value is found
  // by equality, so one of several equal entries goes, and which one makes no difference.
  if (kept.held > 0.0)
    holdings_.erase(std::lower_bound(holdings_.begin(), holdings_.end(), kept.held, std::greater<double>()));
  if (figures.held > 0.0)
    holdings_.insert(std::upper_bound(holdings_.begin(), holdings_.end(), figures.held, std::greater<double>()),
                     figures.held);
  kept = figures;
}

// Replays the wallet's own trades in time order, because floating sums and pairings cannot simply
// be undone for a trade taken from the front.
void TradeWindow::recount_wallet(std::uint32_t wallet) {
  WalletFigures figures;
  for (const auto& trade : wallet_rows_[wallet].held()) take_in(figures, trade);
  replace_wallet_figures(wallet, figures);
}

void TradeWindow::recount_wallets() {
  wallet_figures_.assign(wallets_.size(), {});
  wallet_rows_.assign(wallets_.size(), {});
  for (std::size_t i = first_; i < rows_.size(); ++i) {
    wallet_rows_[rows_[i].wallet].rows.push_back(rows_[i]);
    take_in(wallet_figures_[rows_[i].wallet], rows_[i]);
  }
  paired_ = 0;
  holdings_.clear();
  for (const auto& figures : wallet_figures_) {
    paired_ += figures.trips.paired;
    if (figures.held > 0.0) holdings_.push_back(figures.held);
  }
  std::sort(holdings_.begin(), holdings_.end(), std::greater<double>());
}

// The distinct buyers within the burst window before each buy, the buy's
// own included, as the coordinated-buying check counts them.
void TradeWindow::recount_buyers(std::size_t from, std::size_t to) {
  if (from >= to) return;
  std::vector<std::uint32_t> buys_of(wallets_.size(), 0);
  std::size_t buyers = 0;
  const auto enter = [&](const RecordTrade& trade) {
    if (is_buy_leg(trade) && buys_of[trade.wallet]++ == 0) ++buyers;
  };
  const auto leave = [&](const RecordTrade& trade) {
    if (is_buy_leg(trade) && --buys_of[trade.wallet] == 0) --buyers;
  };
  const auto begin = rows_.begin() + static_cast<std::ptrdiff_t>(first_);
  const auto end = rows_.begin() + static_cast<std::ptrdiff_t>(from);
  // The window starts at the earliest row still within kBurstWindowMs of rows_[from]; the rows
  // before from are entered only to seed the counts, their own figures staying as they are.
  auto window_first = static_cast<std::size_t>(
      std::lower_bound(begin, end, rows_[from].timestamp - cache::kBurstWindowMs, earlier) - rows_.begin());
  for (std::size_t i = window_first; i < from; ++i) enter(rows_[i]);
  for (std::size_t i = from; i < to; ++i) {
    const RecordTrade& trade = rows_[i];
    if (!is_buy_leg(trade)) {
      set_buyers(i, 0);
      continue;
    }
    // The buy enters before older rows leave, so the loop stops at its own row at the latest. Buys
    // by wallets A, B, A inside one window give 1, 2, 2.
    enter(trade);
    while (trade.timestamp - rows_[window_first].timestamp > cache::kBurstWindowMs) leave(rows_[window_first++]);
    set_buyers(i, static_cast<std::uint32_t>(buyers));
  }
}

void TradeWindow::recount_first_candle() {
  std::vector<indicators::Candle> first;
  // Two candles are enough: the start of a second shows that the first has all its trades, and the
  // second is then thrown away.
  for (std::size_t i = first_; i < rows_.size() && first.size() < 2; ++i) add_to_record_candles(first, rows_[i]);
  if (!first.empty() && first.front().timestamp == candles_.front().timestamp) {
    candles_.front() = first.front();
  } else {
    candles_.erase(candles_.begin());
  }
}

void TradeWindow::recount_last_candle(std::int64_t timestamp) {
  // The trades of the newest period stand last, after every candle of an older one.
  const std::int64_t start = candle_period_start(timestamp, kRecordCandleFrameMs);
  std::size_t i = rows_.size();
  while (i > first_ && candle_period_start(rows_[i - 1].timestamp, kRecordCandleFrameMs) == start) --i;
  // The old candle must go before its trades are added again, or they would count twice. There is
  // none to remove when the new trade opens the period.
  if (!candles_.empty() && candles_.back().timestamp == start) candles_.pop_back();
  for (; i < rows_.size(); ++i) add_to_record_candles(candles_, rows_[i]);
}

records::TokenData TradeWindow::record(const database::RecordMetadata& metadata, const indicators::IndicatorParams& params,
                              double sol_usd_price, std::int64_t now_ms, ScamDetectionResult& scam) const {
  const auto rows = std::span<const RecordTrade>(rows_).subspan(first_);
  double largest_traded = 0.0;
  double top_buyer = 0.0;
  for (const auto& wallet : wallet_figures_) {
    largest_traded = std::max(largest_traded, wallet.traded_sol);
    top_buyer = std::max(top_buyer, wallet.bought);
  }
  TradeFigures figures = trade_figures_but_extremes(sums_, rows);
  if (!fill_kept_extremes(figures, sol_usd_price)) fill_trade_extremes(figures, rows, sol_usd_price);

  std::optional<std::uint32_t> dev;
  if (metadata.dev_address) dev = wallets_.find(*metadata.dev_address);
  // A developer wallet that wallets_ does not know counts as holding 0.
  const double dev_held = dev ? wallet_figures_[*dev].held : 0.0;
  const auto [buys, sells] = stored_.counts_since(std::numeric_limits<std::int64_t>::min());
  const auto [buys_1m, sells_1m] = stored_.counts_since(now_ms - kOneMinuteMs);
  const auto found = cache::combine_scam_scores(
      wash_trading_score_for(paired_, legs_), coordinated_buy_score_for(most_buyers_),
      concentration_score_for(top_buyer, figures.sol_of_exact_buys));
  const RecordTradeParts parts{
      figures, {buys, sells, buys_1m, sells_1m},
      holder_figures_of_holdings(holdings_, largest_traded, dev_held), found};
  scam = parts.scam;
  return build_token_data_of_parts(metadata, parts, candles_, params, sol_usd_price, now_ms);
}

}  // namespace quorvel::cache
