/*
 * Keeps stored trades per mint in memory, with candles built from them, so that buy decisions and
 * rug checks can be answered without a database read. Reads and writes of the store are reported
 * to each live book when they begin and when they end. A finished read is kept only if nothing
 * that ran beside it leaves its result in doubt, and later writes are then added to it or make the
 * book drop the mint. Each book guards its state with its own mutex, while a registry with a
 * separate mutex lets the free functions reach the live books.
 */
#include "strategy/buy_candle_book.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <utility>

#include "database/pool/trades_read_limit.hpp"
#include "database/raw_trade_deletions.hpp"
#include "cache/candle_steps.hpp"

namespace quorvel::strategy {
namespace {

// Rows weigh about 100 bytes, and as much again for a wallet of their own,
// and each kept mint about a kilobyte besides, so it counts as this many
// rows: the budget keeps the tokens of a busy stream within about 40 MB.
constexpr std::size_t kKeptRowsBudget = 200'000;
constexpr std::size_t kMintWeightInRows = 5;

// Weak pointers, so that being listed here does not keep a book alive.
struct Registry {
  std::mutex mutex;
  std::vector<std::weak_ptr<BuyCandleBook>> books;
};

Registry& registry() {
  static Registry books;
  return books;
}

// Hands out owning pointers, so callers can work on the books after the registry lock is released
// and no book's mutex is taken under it.
std::vector<std::shared_ptr<BuyCandleBook>> live_books() {
  std::vector<std::shared_ptr<BuyCandleBook>> live;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.books, [](const std::weak_ptr<BuyCandleBook>& book) { return book.expired(); });
  for (const auto& book : r.books)
    if (auto held = book.lock()) live.push_back(std::move(held));
  return live;
}

}  // namespace

// Registers the book as well as making it: the note functions reach only registered books, and one
// left out would miss the writes.
std::shared_ptr<BuyCandleBook> BuyCandleBook::create() {
  auto book = std::make_shared<BuyCandleBook>(Key{});
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.books.push_back(book);
  return book;
}

// The wallet number is given out by this Kept's own table, so a row means nothing beside another
// Kept.
BuyCandleBook::Row BuyCandleBook::row_of(Kept& kept, const database::RawTransaction& tx) {
  return Row{tx.timestamp,         tx.timestamp_ms, tx.price,
             tx.sol_amount,        tx.token_amount, kept.wallets.of(tx.trader_public_key),
             tx.tx_type,           database::signature_hash(tx.signature), database::is_trade(tx)};
}

// Rows stand oldest timestamp first, but newest stored first within a timestamp. Walking the
// groups from the back and each group forwards gives the read's order: rows at 5a, 5b, 7c are
// visited as 7c, 5a, 5b.
template <class F>
void BuyCandleBook::for_each_in_read_order(const Kept& kept, F f) {
  auto group_end = kept.rows.end();
  while (group_end != kept.rows.begin()) {
    const std::int64_t timestamp = std::prev(group_end)->timestamp;
    auto group_begin = std::prev(group_end);
    while (group_begin != kept.rows.begin() && std::prev(group_begin)->timestamp == timestamp) --group_begin;
    for (auto row = group_begin; row != group_end; ++row) f(*row);
    group_end = group_begin;
  }
}

// Call before the database read starts: the deletion figure taken here is compared again in
// read_ended, and writes are gathered for the read from this point on.
BuyCandleBook::ReadStart BuyCandleBook::read_began(const std::string& mint) {
  std::lock_guard lock(mutex_);
  ++activity_[mint].reads;
  return ReadStart{mint, database::raw_trade_deletions()};
}

void BuyCandleBook::read_ended(const ReadStart& start, const std::vector<database::RawTransaction>* newest_first) {
  // Built before the lock, which every write of the stream takes: a read is
  // mostly kept.
  std::optional<Kept> built;
  if (newest_first) built = kept_of(*newest_first);
  std::lock_guard lock(mutex_);
  // at() throws without a matching read_began; the entry lasts until then because settle leaves it
  // while a read is counted.
  Activity& activity = activity_.at(start.mint);
  --activity.reads;
  // A write still under way may or may not be in the result, and a changed deletion figure means
  // rows may have gone since, so either one discards the read.
  const bool current = built && start.deletions && activity.writes == 0 && !activity.unknown_meanwhile &&
                       database::raw_trade_deletions() == start.deletions;
  // The trades stored while it ran, those the read saw among them included.
  std::vector<database::RawTransaction> meanwhile;
  // Copied, not moved, since another read of the same mint may still need the list.
  if (current) meanwhile = activity.stored_meanwhile;
  if (activity.reads == 0) {
    activity.stored_meanwhile.clear();
    activity.unknown_meanwhile = false;
  }
  settle(start.mint);
  if (!current) return;
  // Lets go of the older rows first, so that rows_ and by_use_ do not go on counting them once the
  // entry is replaced.
  drop(start.mint);
  built->deletions = *start.deletions;
  rows_ += built->rows.size();
  Kept& stored = kept_.insert_or_assign(start.mint, std::move(*built)).first->second;
  touch(start.mint, stored);
  for (const auto& tx : meanwhile)
    if (!stored.signatures.contains(database::signature_hash(tx.signature))) add(stored, tx);
  keep_within_budget();
}

// Touches no shared state, so it can run without the lock. Times read as 7c, 5b, 5a become rows
// 5b, 5a, 7c.
BuyCandleBook::Kept BuyCandleBook::kept_of(const std::vector<database::RawTransaction>& newest_first) {
  Kept kept;
  // The read answers equal times newest stored first; a stable sort keeps that.
  std::vector<std::size_t> order(newest_first.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return newest_first[a].timestamp < newest_first[b].timestamp;
  });
  for (const std::size_t i : order) {
    kept.rows.push_back(row_of(kept, newest_first[i]));
    kept.signatures.insert(kept.rows.back().signature);
  }
  return kept;
}

// Moves the mint to the recent end of by_use_, whose first entry is therefore the least recently
// used. A last_used of 0 marks a Kept not yet listed there.
void BuyCandleBook::touch(const std::string& mint, Kept& kept) {
  if (kept.last_used != 0) by_use_.erase(kept.last_used);
  kept.last_used = ++uses_;
  by_use_.emplace(kept.last_used, mint);
}

// The caller holds mutex_. Rows kept under another deletion figure are dropped here, on their next
// use, and a hit counts as a use for the budget.
BuyCandleBook::Kept* BuyCandleBook::current(const std::string& mint) {
  const auto found = kept_.find(mint);
  if (found == kept_.end()) return nullptr;
  if (database::raw_trade_deletions() != found->second.deletions) {
    drop(mint);
    return nullptr;
  }
  touch(mint, found->second);
  return &found->second;
}

// False means the mint is not kept and the store has to be read; a kept mint without rows still
// answers true. The decision runs under the lock, and its candles must be copied if they are
// needed afterwards.
bool BuyCandleBook::with_candles(const std::string& mint, std::uint64_t frame_seconds, const Decide& decide) {
  std::lock_guard lock(mutex_);
  Kept* kept = current(mint);
  if (!kept) return false;
  // An unset candles_frame differs from every frame, so a reset by add() leads to a rebuild here.
  if (kept->candles_frame != frame_seconds) build_candles(*kept, frame_seconds);
  decide(kept->candles, !kept->rows.empty());
  return true;
}

std::optional<RugCheckInputs> BuyCandleBook::rug_check_inputs(const std::string& mint) {
  std::vector<TraderActivity> sellers;
  RugCheckInputs inputs;
  {
    std::lock_guard lock(mutex_);
    const Kept* kept = current(mint);
    if (!kept) return std::nullopt;
    inputs.transactions = kept->rows.size();
    if (kept->rows.empty()) return inputs;
    // The front row has the oldest timestamp kept.
    inputs.launch = kept->rows.front().timestamp;
    // Tallied by wallet number; only the wallets that sold are named.
    std::vector<char> sold(kept->wallets.size(), 0);
    for (const Row& row : kept->rows) sold[row.wallet] |= static_cast<char>(row.tx_type == "sell");
    std::vector<std::uint32_t> tally_of(kept->wallets.size(), 0);  // 0: none yet, else its place + 1
    for_each_in_read_order(*kept, [&](const Row& row) {
      if (in_early_window(row.timestamp, inputs.launch)) {
        inputs.trades.push_back({row.tx_type, row.timestamp});
      }
      if (!sold[row.wallet]) return;
      const bool first = tally_of[row.wallet] == 0;
      if (first) {
        // Growing the vector may move its elements, which is why tally_of holds places and not
        // pointers.
        sellers.emplace_back().wallet = kept->wallets.text(row.wallet);
        tally_of[row.wallet] = static_cast<std::uint32_t>(sellers.size());
      }
      add_to_tally(sellers[tally_of[row.wallet] - 1], first, row.tx_type, row.token_amount, row.sol_amount,
                   row.timestamp);
    });
  }
  // Works on the local tallies alone, so the lock is already released.
  inputs.traders = traders_in_turn(std::move(sellers));
  return inputs;
}

void BuyCandleBook::write_began(const std::string& mint) {
  std::lock_guard lock(mutex_);
  Activity& activity = activity_[mint];
  ++activity.writes;
  // The two rows may be stored in either order.
  if (activity.writes > 1) {
    drop(mint);
    activity.unknown_meanwhile = activity.reads > 0;
  }
}

void BuyCandleBook::write_ended(const database::RawTransaction& tx, bool stored) {
  std::lock_guard lock(mutex_);
  // A book made while the write was under way has not seen it begin.
  const auto activity = activity_.find(tx.mint);
  // Taken before the count goes down, as this write is itself counted: 1 means that no other is
  // under way.
  const bool alone = activity != activity_.end() && activity->second.writes == 1;
  if (activity != activity_.end() && activity->second.writes > 0) --activity->second.writes;
  if (activity != activity_.end() && activity->second.reads > 0) {
    if (!stored || !alone || !database::figures_read_back_unchanged(tx)) {
      activity->second.unknown_meanwhile = true;
    } else {
      activity->second.stored_meanwhile.push_back(tx);
    }
  }
  settle(tx.mint);
  // Looked up directly and not through current(), so a write does not count as a use of the mint.
  const auto found = kept_.find(tx.mint);
  if (found == kept_.end()) return;
  // A row whose stored form or place is in doubt, or whose signature is already kept, costs the
  // whole mint, and the next decision reads it afresh.
  if (!stored || !alone || !database::figures_read_back_unchanged(tx) ||
      found->second.signatures.contains(database::signature_hash(tx.signature))) {
    drop(tx.mint);
    return;
  }
  add(found->second, tx);
  keep_within_budget();
}

// Marks gather over several books, so a mark already set is left alone. There must be at least as
// many marks as mints.
void BuyCandleBook::mark_mints_with_trades(const std::vector<std::string>& mints, std::vector<bool>& marks) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < mints.size(); ++i) {
    if (marks[i]) continue;
    const Kept* kept = current(mints[i]);
    marks[i] = kept != nullptr && !kept->rows.empty();
  }
}

std::size_t BuyCandleBook::mints() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

// Changes the rows as a fresh read would show them, and the candles with them where the row only
// extends the end. The caller has already ruled out a signature that is kept.
void BuyCandleBook::add(Kept& kept, const database::RawTransaction& tx) {
  auto& rows = kept.rows;
  const bool full = rows.size() >= database::kPoolTradesReadPerMint;
  // Older than the whole window of a full read: the read leaves it out.
  if (full && tx.timestamp < rows.front().timestamp) return;
  const Row row = row_of(kept, tx);
  const auto by_time = [](const Row& r, std::int64_t timestamp) { return r.timestamp < timestamp; };
  // Stored last, it goes first among the rows of its timestamp.
  const auto at = std::lower_bound(rows.begin(), rows.end(), row.timestamp, by_time);
  // Compared before the insert, which may invalidate the iterator. A row sharing the newest
  // timestamp is not last, since it goes in ahead of its equals.
  const bool last = at == rows.end();
  rows.insert(at, row);
  kept.signatures.insert(row.signature);
  ++rows_;
  if (full) {
    // The read leaves out the oldest timestamp's first stored row, which
    // stands last among that timestamp's.
    const auto after = [](std::int64_t timestamp, const Row& r) { return timestamp < r.timestamp; };
    const auto oldest = std::upper_bound(rows.begin(), rows.end(), rows.front().timestamp, after) - 1;
    kept.signatures.erase(oldest->signature);
    rows.erase(oldest);
    --rows_;
    if (kept.wallets.many_beside(rows.size())) kept.wallets.renumber(rows, &Row::wallet);
    // The trade taken out may have been part of the first candle, which cannot be undone in place.
    kept.candles_frame.reset();
    return;
  }
  if (!kept.candles_frame || !row.trade) return;
  if (!last) {
    kept.candles_frame.reset();
    return;
  }
  if (*kept.candles_frame == 0) return;
  const std::int64_t start = cache::frame_start(row.timestamp_ms / 1000, *kept.candles_frame);
  auto& candles = kept.candles;
  // Frame starts are in seconds and candle timestamps in milliseconds, hence the factor of 1000.
  if (!candles.empty() && start * 1000 == candles.back().timestamp) {
    cache::extend_candle(candles.back(), row.price, row.sol_amount);
  } else if (candles.empty() || start * 1000 > candles.back().timestamp) {
    candles.push_back(cache::open_candle<indicators::Candle>(start * 1000, row.price, row.sol_amount));
  } else {
    // The row is last by timestamp, yet its millisecond time falls in an earlier frame, so the
    // candles are left to be rebuilt.
    kept.candles_frame.reset();
  }
}

void BuyCandleBook::build_candles(Kept& kept, std::uint64_t frame_seconds) const {
  kept.candles.clear();
  // Set before the return for frame 0, so that the empty result counts as built.
  kept.candles_frame = frame_seconds;
  if (frame_seconds == 0) return;
  std::vector<std::pair<std::int64_t, const Row*>> trades;
  trades.reserve(kept.rows.size());
  for (const Row& row : kept.rows)
    if (row.trade) trades.emplace_back(cache::frame_start(row.timestamp_ms / 1000, frame_seconds), &row);
  // Frames follow the times but for trades whose two times disagree; a
  // stable sort keeps each frame's trades in order.
  std::stable_sort(trades.begin(), trades.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [start, row] : trades) {
    if (!kept.candles.empty() && kept.candles.back().timestamp == start * 1000) {
      cache::extend_candle(kept.candles.back(), row->price, row->sol_amount);
    } else {
      kept.candles.push_back(cache::open_candle<indicators::Candle>(start * 1000, row->price, row->sol_amount));
    }
  }
}

void BuyCandleBook::drop(const std::string& mint) {
  const auto found = kept_.find(mint);
  if (found == kept_.end()) return;
  rows_ -= found->second.rows.size();
  by_use_.erase(found->second.last_used);
  kept_.erase(found);
}

// Erases the entry once no read or write is counted, so callers must not use a reference to it
// afterwards.
void BuyCandleBook::settle(const std::string& mint) {
  const auto found = activity_.find(mint);
  if (found != activity_.end() && found->second.writes == 0 && found->second.reads == 0) activity_.erase(found);
}

// With 100 mints of 1,995 rows each the sum is 199,500 + 500 = 200,000, which still fits; one more
// row drops the least recently used mint. The last mint stays however large it is.
void BuyCandleBook::keep_within_budget() {
  while (rows_ + kMintWeightInRows * kept_.size() > kKeptRowsBudget && kept_.size() > 1) {
    const std::string oldest = by_use_.begin()->second;  // drop() lets the entry go
    drop(oldest);
  }
}

// Call before the trade is stored and follow with note_trade_write_ended, even on failure: a write
// left open keeps later reads of the mint from being kept.
void note_trade_write_began(const std::string& mint) {
  for (const auto& book : live_books()) book->write_began(mint);
}

void note_trade_write_ended(const database::RawTransaction& tx, bool stored) {
  for (const auto& book : live_books()) book->write_ended(tx, stored);
}

// The first live book that keeps the mint answers, even if it holds no rows.
std::optional<RugCheckInputs> kept_rug_check_inputs(const std::string& mint) {
  for (const auto& book : live_books())
    if (auto kept = book->rug_check_inputs(mint)) return kept;
  return std::nullopt;
}

std::vector<bool> kept_mints_with_trades(const std::vector<std::string>& mints) {
  std::vector<bool> marks(mints.size(), false);
  for (const auto& book : live_books()) book->mark_mints_with_trades(mints, marks);
  return marks;
}

// Create this before the read starts. It holds the books it announced the read to, so that ended()
// reaches the same ones.
TradeReadForBooks::TradeReadForBooks(const std::string& mint) {
  for (auto& book : live_books()) {
    BuyCandleBook::ReadStart start = book->read_began(mint);
    reads_.emplace_back(std::move(book), std::move(start));
  }
}

// Null stands for a read without a result, which still has to be closed. Clearing the list makes a
// second call do nothing.
void TradeReadForBooks::ended(const std::vector<database::RawTransaction>* newest_first) {
  for (const auto& [book, start] : reads_) book->read_ended(start, newest_first);
  reads_.clear();
}

}  // namespace quorvel::strategy
