#include "database/pool/kept_reads.hpp"

#include <unordered_set>
#include <utility>

#include "database/pool/kept_row_changes.hpp"
#include "database/pool/rows_in_memory.hpp"

namespace quorvel::database {
namespace {

// The row kept under `key`, or the one `read` answers, kept unless a write
// that may change it ran or began meanwhile.
template <class Row, class Read>
runtime::Task<runtime::Result<Row>> read_through(RowsInMemory<Row>* rows, std::string key, Read read) {
  if (rows) {
    if (auto kept = rows->find(key)) co_return std::move(*kept);
  }
  const std::uint64_t ticket = rows ? rows->ticket() : 0;
  runtime::Result<Row> row = co_await read();
  if (row.ok() && rows) rows->keep(key, row.value(), ticket);
  co_return row;
}

// The same for a row kept only while it is stored: a missing one is read
// each time (a read of the whole configuration puts missing rows back).
template <class Row, class Read>
runtime::Task<runtime::Result<std::optional<Row>>> read_stored_through(RowsInMemory<Row>* rows, std::string key, Read read) {
  if (rows) {
    if (auto kept = rows->find(key)) co_return std::optional<Row>(std::move(*kept));
  }
  const std::uint64_t ticket = rows ? rows->ticket() : 0;
  runtime::Result<std::optional<Row>> stored = co_await read();
  if (stored.ok() && stored->has_value() && rows) rows->keep(key, **stored, ticket);
  co_return stored;
}

}  // namespace

runtime::Task<runtime::Result<std::optional<RecordMetadata>>> read_record_metadata(const DatabasePool& pool, std::string mint) {
  KeptInMemory* kept = pool.kept_in_memory();
  // Named first: no capturing lambda temporary inside a co_await.
  auto read = [&pool, &mint]() -> runtime::Task<runtime::Result<std::optional<RecordMetadata>>> {
    runtime::Result<std::optional<TokenMetadata>> row = co_await pool.get_token_metadata(mint);
    if (!row.ok()) co_return runtime::Error{row.error()};
    if (!row->has_value()) co_return std::optional<RecordMetadata>{};
    co_return std::optional<RecordMetadata>(**row);
  };
  if (!kept) co_return co_await read();
  // Taken before the row: a change whose write commits meanwhile is then in both.
  const std::optional<QueuedRowChanges::Pending> pending = kept->queued_row_changes.of(mint);
  runtime::Result<std::optional<RecordMetadata>> row =
      co_await read_through<std::optional<RecordMetadata>>(&kept->metadata_rows, mint, std::move(read));
  if (row.ok() && pending) QueuedRowChanges::apply(*pending, row.value());
  co_return row;
}

runtime::Task<runtime::Result<std::optional<nlohmann::json>>> read_custom_config(const DatabasePool& pool, std::string key) {
  KeptInMemory* kept = pool.kept_in_memory();
  auto read = [&pool, &key] { return pool.get_custom_config(key); };
  co_return co_await read_through<std::optional<nlohmann::json>>(kept ? &kept->custom_configs : nullptr, key,
                                                                 std::move(read));
}

runtime::Task<runtime::Result<std::optional<records::TradeRecord>>> read_trade_row(const DatabasePool& pool,
                                                                        std::string trade_id) {
  KeptInMemory* kept = pool.kept_in_memory();
  auto read = [&pool, &trade_id]() -> runtime::Task<runtime::Result<std::optional<records::TradeRecord>>> {
    auto with_steps = co_await pool.get_trade(trade_id);
    if (!with_steps.ok()) co_return runtime::Error{with_steps.error()};
    if (!with_steps->has_value()) co_return std::optional<records::TradeRecord>{};
    co_return std::optional<records::TradeRecord>(std::move((*with_steps)->first));
  };
  co_return co_await read_through<std::optional<records::TradeRecord>>(kept ? &kept->trade_rows : nullptr, trade_id,
                                                                       std::move(read));
}

runtime::Task<runtime::Result<std::int32_t>> read_open_trades_count(const DatabasePool& pool) {
  KeptInMemory* kept = pool.kept_in_memory();
  auto read = [&pool] { return pool.get_open_trades_count(); };
  co_return co_await read_through<std::int32_t>(kept ? &kept->open_trades_count : nullptr, kOpenTradesCountKey,
                                                std::move(read));
}

runtime::Task<runtime::Result<std::optional<config::GlobalTradingConfig>>> read_global_trading_config(
    const DatabasePool& pool) {
  KeptInMemory* kept = pool.kept_in_memory();
  auto read = [&pool] { return pool.get_global_trading_config(); };
  co_return co_await read_stored_through<config::GlobalTradingConfig>(kept ? &kept->global_config : nullptr,
                                                                        kGlobalConfigKey, std::move(read));
}

runtime::Task<runtime::Result<std::optional<std::string>>> read_active_strategy(const DatabasePool& pool) {
  KeptInMemory* kept = pool.kept_in_memory();
  auto read = [&pool] { return pool.get_active_strategy(); };
  co_return co_await read_stored_through<std::string>(kept ? &kept->active_strategy : nullptr, kActiveStrategyKey,
                                                      std::move(read));
}

runtime::Task<runtime::Result<std::optional<config::StrategyParameters>>> read_strategy_config(const DatabasePool& pool,
                                                                                      std::string name) {
  KeptInMemory* kept = pool.kept_in_memory();
  auto read = [&pool, &name] { return pool.get_strategy_config(name); };
  co_return co_await read_stored_through<config::StrategyParameters>(kept ? &kept->strategy_configs : nullptr, name,
                                                                       std::move(read));
}

runtime::Task<runtime::Result<std::vector<std::string>>> read_mints_with_stored_trades(const DatabasePool& pool,
                                                                             std::vector<std::string> mints) {
  MintsWithTradesInMemory* rows = pool.kept_in_memory() ? &pool.kept_in_memory()->mints_with_trades : nullptr;
  if (!rows) co_return co_await pool.get_mints_with_transactions(std::move(mints));
  // A mint whose only trades are held has them, but is not kept so: their writes may yet fail.
  const QueuedTrades& held = pool.kept_in_memory()->queued_trades;
  std::vector<bool> with_trades(mints.size());
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < mints.size(); ++i) {
    with_trades[i] = rows->find(mints[i]).has_value() || held.any_of(mints[i]);
    if (!with_trades[i]) unknown.push_back(mints[i]);
  }
  if (!unknown.empty()) {
    const std::uint64_t ticket = rows->ticket();
    runtime::Result<std::vector<std::string>> stored = co_await pool.get_mints_with_transactions(std::move(unknown));
    if (!stored.ok()) co_return stored;
    const std::unordered_set<std::string> found(stored->begin(), stored->end());
    for (std::size_t i = 0; i < mints.size(); ++i) {
      if (with_trades[i] || !found.contains(mints[i])) continue;
      with_trades[i] = true;
      rows->keep(mints[i], true, ticket);
    }
  }
  std::vector<std::string> answer;
  for (std::size_t i = 0; i < mints.size(); ++i)
    if (with_trades[i]) answer.push_back(std::move(mints[i]));
  co_return answer;
}

runtime::Task<runtime::Result<TradeList>> read_all_open_trades(const DatabasePool& pool) {
  if (KeptInMemory* kept = pool.kept_in_memory()) {
    const std::optional<std::int32_t> count = kept->open_trades_count.find(kOpenTradesCountKey);
    if (count && *count == 0) co_return TradeList{};
  }
  co_return co_await pool.get_all_open_trades();
}

runtime::Task<runtime::Result<TradeList>> read_open_trades_for_mint(const DatabasePool& pool, std::string mint) {
  MintsWithoutOpenTradesInMemory* rows =
      pool.kept_in_memory() ? &pool.kept_in_memory()->mints_without_open_trades : nullptr;
  if (rows && rows->find(mint)) co_return TradeList{};
  const std::uint64_t ticket = rows ? rows->ticket() : 0;
  runtime::Result<TradeList> trades = co_await pool.get_open_trades_for_mint(mint);
  if (trades.ok() && trades->empty() && rows) rows->keep(mint, true, ticket);
  co_return trades;
}

}  // namespace quorvel::database
