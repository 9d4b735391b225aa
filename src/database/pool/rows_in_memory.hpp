#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "config/strategy_config.hpp"
#include "config/trading_config.hpp"
#include "database/pool/queued_row_changes.hpp"
#include "database/pool/queued_trades.hpp"
#include "database/record_metadata.hpp"
#include "records/trade_record.hpp"
#include "utils/bounded_map.hpp"

// Rows the hot path would otherwise read from the database for every trade,
// held so that the read is a lookup. The write worker keeps them in step: a
// write that may change a row takes it out before it runs and again once it
// has committed, and no row read while such a write was open is kept, so a
// kept row is always the committed one. Rows that change with nearly every
// write of them (a trade's price) the worker reads back itself once the
// write has committed, if they were kept.
namespace quorvel::database {

template <class Row>
class RowsInMemory {
 public:
  explicit RowsInMemory(std::size_t capacity) : rows_(capacity), changed_at_(capacity) {}

  std::optional<Row> find(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const Row* kept = rows_.find(key);
    if (!kept) return std::nullopt;
    return *kept;
  }

  // Taken before a read of the database; keep() with it stores the row read
  // only if no write that may change that row ran or began since.
  std::uint64_t ticket() const {
    const std::lock_guard lock(mutex_);
    return changes_;
  }
  void keep(const std::string& key, const Row& row, std::uint64_t ticket) {
    const std::lock_guard lock(mutex_);
    if (!unchanged_since(key, ticket) || writing(key)) return;
    (void)rows_.insert_or_assign(key, row);
  }
  // The writer's own read of a row once every write it began of it has ended.
  void keep_committed(const std::string& key, const Row& row) {
    const std::lock_guard lock(mutex_);
    if (!writing(key)) (void)rows_.insert_or_assign(key, row);
  }

  // Around a write that may change `key`'s row, or with no key every row.
  void write_begins(const std::string* key) {
    const std::lock_guard lock(mutex_);
    if (key) {
      ++open_of_key_[*key];
    } else {
      ++open_for_every_row_;
    }
    forget(key);
  }
  void write_ends(const std::string* key) {
    const std::lock_guard lock(mutex_);
    if (!key) {
      --open_for_every_row_;
    } else if (auto open = open_of_key_.find(*key); open != open_of_key_.end() && --open->second == 0) {
      open_of_key_.erase(open);
    }
    forget(key);
  }

  bool contains(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    return rows_.contains(key);
  }
  std::size_t size() const {
    const std::lock_guard lock(mutex_);
    return rows_.size();
  }

 private:
  bool writing(const std::string& key) const { return open_for_every_row_ > 0 || open_of_key_.contains(key); }
  bool unchanged_since(const std::string& key, std::uint64_t ticket) const {
    if (every_row_changed_at_ > ticket || dropped_change_at_ > ticket) return false;
    const std::uint64_t* changed = changed_at_.find(key);
    return !changed || *changed <= ticket;
  }
  void forget(const std::string* key) {
    ++changes_;
    if (!key) {
      rows_.clear();
      every_row_changed_at_ = changes_;
      return;
    }
    rows_.erase(*key);
    // A change no longer remembered by key holds back every read begun before it.
    if (auto dropped = changed_at_.insert_or_assign(*key, changes_)) {
      dropped_change_at_ = std::max(dropped_change_at_, dropped->second);
    }
  }

  mutable std::mutex mutex_;
  utils::BoundedMap<std::string, Row> rows_;
  std::uint64_t changes_ = 0;
  // When each key's row last changed, and when every row did.
  utils::BoundedMap<std::string, std::uint64_t> changed_at_;
  std::uint64_t every_row_changed_at_ = 0;
  std::uint64_t dropped_change_at_ = 0;
  std::unordered_map<std::string, std::size_t> open_of_key_;
  std::size_t open_for_every_row_ = 0;
};

// As many metadata rows as the token cache keeps records; the oldest kept go
// first. Each is none for a mint without a row, as is a configuration for a
// key without one.
inline constexpr std::size_t kMetadataRowsCapacity = 20'000;
inline constexpr std::size_t kCustomConfigsCapacity = 64;
// Trades by id, as the sell engines read them on every price tick; past that
// many engines the oldest kept go first and are read again.
inline constexpr std::size_t kTradeRowsCapacity = 1'024;

using MetadataRowsInMemory = RowsInMemory<std::optional<RecordMetadata>>;
using CustomConfigsInMemory = RowsInMemory<std::optional<nlohmann::json>>;
using TradeRowsInMemory = RowsInMemory<std::optional<records::TradeRecord>>;
// One row each: the count of open and partly sold trades, and the stored
// global trading configuration (kept only while one is stored).
using OpenTradesCountInMemory = RowsInMemory<std::int32_t>;
using GlobalConfigInMemory = RowsInMemory<config::GlobalTradingConfig>;
// The active strategy's name and the strategies' stored parameters, which
// every reload of the trading configuration reads; each kept only while stored.
using ActiveStrategyInMemory = RowsInMemory<std::string>;
using StrategyConfigsInMemory = RowsInMemory<config::StrategyParameters>;
// The mints known to have stored trades; one without is never kept.
using MintsWithTradesInMemory = RowsInMemory<bool>;
// Mints found to have no open trade, which the radar asks of every trade.
using MintsWithoutOpenTradesInMemory = RowsInMemory<bool>;

// What a pool keeps in memory, in step with its write worker.
struct KeptInMemory {
  MetadataRowsInMemory metadata_rows{kMetadataRowsCapacity};
  CustomConfigsInMemory custom_configs{kCustomConfigsCapacity};
  TradeRowsInMemory trade_rows{kTradeRowsCapacity};
  OpenTradesCountInMemory open_trades_count{1};
  GlobalConfigInMemory global_config{1};
  ActiveStrategyInMemory active_strategy{1};
  StrategyConfigsInMemory strategy_configs{kCustomConfigsCapacity};
  MintsWithTradesInMemory mints_with_trades{kMetadataRowsCapacity};
  MintsWithoutOpenTradesInMemory mints_without_open_trades{kMetadataRowsCapacity};
  QueuedTrades queued_trades;
  QueuedRowChanges queued_row_changes;
};

}  // namespace quorvel::database
