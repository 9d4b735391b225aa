#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "database/raw_transaction.hpp"
#include "indicators/candle.hpp"
#include "strategy/rug_checks.hpp"
#include "utils/kept_text_ids.hpp"

namespace quorvel::strategy {

// The stored trades of the mints the Bollinger buy check or the token cache
// has read, kept up to date as the stream stores new ones, and the candles
// they make: the check decides over these instead of reading the trades
// back, and the rug checks and a buying pass's look for stored trades read
// them too. A mint's trades are first taken from a read of them, with the trades
// the stream stored while the read ran, which the read may or may not have seen;
// after that each trade the stream stores is added, as long as the book can
// be sure they are still exactly what the read would answer (the newest
// 5,000, in its order). Two writes of one mint at once, a failed write, a
// deletion of stored trades, or a trade whose figures would not read back
// unchanged make the book forget the mint (or not keep the read), which is
// then read again.
// Shared by the tasks of the stream and of the buy engine.
class BuyCandleBook {
 public:
  // Made through create(), so that the stream's writes reach it.
  struct Key {};
  explicit BuyCandleBook(Key) {}

  // A book that every write of the stream is told of while it lives.
  static std::shared_ptr<BuyCandleBook> create();

  // What was noted when a read of a mint's stored trades began.
  struct ReadStart {
    std::string mint;
    std::optional<std::uint64_t> deletions;
  };
  ReadStart read_began(const std::string& mint);
  // Keeps what the read of `start` answered (newest first), unless a write
  // or a deletion may have happened meanwhile. Ends the read either way.
  void read_ended(const ReadStart& start, const std::vector<database::RawTransaction>* newest_first);

  // The candles of the kept trades in frames of `frame_seconds` (none for
  // 0), oldest first, handed to `decide` under the book's lock, with
  // whether any trade is kept at all; false when the book holds no current
  // trades of the mint.
  using Decide = std::function<void(std::span<const indicators::Candle> candles, bool any_trade_stored)>;
  bool with_candles(const std::string& mint, std::uint64_t frame_seconds, const Decide& decide);

  // The stream's write of one trade, from before it is sent to after it is
  // answered.
  void write_began(const std::string& mint);
  void write_ended(const database::RawTransaction& tx, bool stored);

  // What the rug checks read of the kept trades of `mint`: the trades of the
  // early window and the wallets that sold, tallied in the read's order;
  // none when the book holds no current trades of the mint.
  std::optional<RugCheckInputs> rug_check_inputs(const std::string& mint);

  // Marks each of `mints` of which the book holds current trades, at least
  // one: those have stored trades.
  void mark_mints_with_trades(const std::vector<std::string>& mints, std::vector<bool>& marks);

  // The mints whose trades are kept.
  std::size_t mints() const;

 private:
  // One stored trade as the candles and the rug checks take it.
  struct Row {
    std::int64_t timestamp = 0;
    std::int64_t timestamp_ms = 0;
    double price = 0.0;
    double sol_amount = 0.0;
    double token_amount = 0.0;
    std::uint32_t wallet = 0;  // in the mint's wallets
    std::string tx_type;
    std::uint64_t signature = 0;  // hashed
    bool trade = false;  // a buy or a sell; other rows count only against the read's bound
  };
  struct Kept {
    // In the order the candles take them: by time, and of one timestamp the
    // one stored later first.
    std::deque<Row> rows;
    // The numbers of the rows' wallets; those of wallets whose rows all
    // left are let go of once they are more than twice the rows.
    utils::KeptTextIds wallets;
    std::unordered_set<std::uint64_t> signatures;  // hashed: a clash only costs a read
    std::uint64_t deletions = 0;
    std::vector<indicators::Candle> candles;
    std::optional<std::uint64_t> candles_frame;  // none: the candles are to be built again
    std::uint64_t last_used = 0;  // 0: not yet in the order of use
  };
  struct Activity {
    std::size_t writes = 0;  // under way
    std::size_t reads = 0;   // under way
    // While a read is under way: the trades stored meanwhile, and whether a
    // write meanwhile leaves the stored trades unknown.
    std::vector<database::RawTransaction> stored_meanwhile;
    bool unknown_meanwhile = false;
  };

  static Row row_of(Kept& kept, const database::RawTransaction& tx);
  static Kept kept_of(const std::vector<database::RawTransaction>& newest_first);
  // The rows in the read's order: the newest time first and, of one time,
  // the one stored later first.
  template <class F>
  static void for_each_in_read_order(const Kept& kept, F f);
  // Under the lock: `kept`, of `mint`, becomes the one used last.
  void touch(const std::string& mint, Kept& kept);
  // Under the lock: the mint's kept trades, unless a deletion since made them stale.
  Kept* current(const std::string& mint);
  void add(Kept& kept, const database::RawTransaction& tx);
  void build_candles(Kept& kept, std::uint64_t frame_seconds) const;
  void drop(const std::string& mint);
  void settle(const std::string& mint);
  void keep_within_budget();

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Kept> kept_;
  std::unordered_map<std::string, Activity> activity_;  // only mints with writes or reads under way
  std::size_t rows_ = 0;
  std::uint64_t uses_ = 0;
  std::map<std::uint64_t, std::string> by_use_;  // the kept mints, used longest ago first
};

// Tells every live book of the stream's write of one raw trade.
void note_trade_write_began(const std::string& mint);
void note_trade_write_ended(const database::RawTransaction& tx, bool stored);

// What the rug checks read of the trades of `mint` as a live book keeps
// them; none when no book keeps them.
std::optional<RugCheckInputs> kept_rug_check_inputs(const std::string& mint);

// Which of `mints` a live book knows to have stored trades, at their places;
// the others may have some or none.
std::vector<bool> kept_mints_with_trades(const std::vector<std::string>& mints);

// One read of a mint's stored trades, as the pool answers it, offered to
// every live book: begun when made, before the read is sent, and ended with
// its answer; one destroyed unended ends as a failed read.
class TradeReadForBooks {
 public:
  explicit TradeReadForBooks(const std::string& mint);
  TradeReadForBooks(const TradeReadForBooks&) = delete;
  TradeReadForBooks& operator=(const TradeReadForBooks&) = delete;
  ~TradeReadForBooks() { ended(nullptr); }

  // `newest_first` is what the read answered, null for a failure.
  void ended(const std::vector<database::RawTransaction>* newest_first);

 private:
  std::vector<std::pair<std::shared_ptr<BuyCandleBook>, BuyCandleBook::ReadStart>> reads_;
};

}  // namespace quorvel::strategy
