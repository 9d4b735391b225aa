/*
 * Runs the write queue on one thread: it waits for an operation, adds whatever else is already
 * queued and passes the batch to run_in_groups through QueuedOperations. That adapter sends each
 * operation to WriteWorker by its type and marks the rows kept in memory as changing before the
 * write and as settled after it. For a group, the rows settle after the commit or rollback and
 * before the replies; a write run alone replies first and settles its rows afterwards.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "database/pool/kept_row_changes.hpp"
#include "database/pool/operation_table.hpp"
#include "database/pool/rows_in_memory.hpp"
#include "database/pool/workers.hpp"
#include "database/pool/write_serving.hpp"
#include "database/pool/write_groups.hpp"
#include "log/log.hpp"

namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database_pool"};

// One operation of the queue run alone, by its kind.
struct RunAlone {
  WriteWorker& worker;

  template <class Op>
  void operator()(Op& operation) {
    constexpr std::size_t number = operation_number<Op>;
    constexpr bool served = staged_write<Op> || requires(WriteWorker& w, Op& o) { w.serve(o); };
    // Ties the overloads of WriteWorker to the operation table at compile time: an operation added
    // to one but not the other stops the build.
    static_assert(served == serves(Worker::Write, number), "the write worker serves exactly its operations");
    if constexpr (staged_write<Op>) {
      // With no group open, the statement has committed by itself when `stage` returns, so the
      // closure can run at once.
      worker.stage(operation).after_commit();
    } else if constexpr (served) {
      worker.serve(operation);
    } else {
      kLog.warn("⚠️ Received read operation in write worker: Discriminant({})", number);
      kLog.error("🔄 Read operations should not reach write worker - this operation will be ignored");
    }
  }
};

// Which rows a write is followed by a read back of.
enum class ReadBack { KeptRows, EveryWrittenRow };

// Rows kept in memory, taken out around each write that may change them.
// With `committed_row`, a row that was kept (or with EveryWrittenRow, any row
// written by key) is read back on the writer's connection once its writes
// have ended, and kept again.
template <class Row, KeptRowChange (*change_of)(const DbOperation&),
          std::optional<Row> (*committed_row)(Database&, const std::string&) = nullptr,
          ReadBack read_back = ReadBack::KeptRows>
struct KeptInStep {
  // Null when nothing is kept in memory; `begin` then reports no change, which makes every other
  // step here do nothing.
  RowsInMemory<Row>* rows = nullptr;
  struct Begun {
    std::optional<std::string> key;  // none: every row
    bool was_kept = false;
  };
  std::vector<Begun> changing_in_group;
  std::optional<Begun> alone;  // of the operation run alone

  // The change begun; nothing when the operation changes no row.
  std::optional<Begun> begin(const DbOperation& operation) {
    if (!rows || only_reads(operation)) return std::nullopt;
    KeptRowChange change = change_of(operation);
    if (!change.changes) return std::nullopt;
    // Asked before write_begins, which takes the row out. A change without a key covers every row
    // and records false.
    const bool was_kept = change.key && rows->contains(*change.key);
    rows->write_begins(change.key ? &*change.key : nullptr);
    return Begun{std::move(change.key), was_kept};
  }
  void end(Database& db, const std::optional<Begun>& begun) {
    if (!begun) return;
    rows->write_ends(begun->key ? &*begun->key : nullptr);
    keep_committed(db, *begun);
  }
  void begin_in_group(const DbOperation& operation) {
    if (auto begun = begin(operation)) changing_in_group.push_back(std::move(*begun));
  }
  void begin_alone(const DbOperation& operation) { alone = begin(operation); }
  void end_alone(Database& db) { end(db, std::exchange(alone, std::nullopt)); }
  void group_ended(Database& db) {
    // Two passes, because one group may write the same row twice. If trade A is updated by two
    // writes, both changes must have ended before A is read back. The second write may find A
    // already taken out, but the first one's was_kept still brings it back.
    for (const Begun& begun : changing_in_group) rows->write_ends(begun.key ? &*begun.key : nullptr);
    for (const Begun& begun : changing_in_group) keep_committed(db, begun);
    changing_in_group.clear();
  }

 private:
  void keep_committed(Database& db, const Begun& begun) {
    if constexpr (committed_row != nullptr) {
      // Inside a transaction that could not be undone the row read may never be committed.
      const bool wanted = begun.was_kept || read_back == ReadBack::EveryWrittenRow;
      // A change without a key names no single row to read, so its rows stay out here.
      if (!wanted || !begun.key || db.in_open_transaction()) return;
      if (std::optional<Row> row = committed_row(db, *begun.key)) rows->keep_committed(*begun.key, *row);
    }
  }
};

// The committed rows read back, each none when it cannot be read: it then
// stays out of memory.
template <class Row>
std::optional<Row> committed(runtime::Result<Row> read) {
  if (!read.ok()) return std::nullopt;
  return std::move(read).value();
}
// The outer optional is empty when the read failed, the inner one when the token has no row. The
// second is a real answer and is kept, so that a missing token can be remembered as missing.
std::optional<std::optional<RecordMetadata>> committed_metadata_row(Database& db, const std::string& mint) {
  std::optional<std::optional<TokenMetadata>> row = committed(db.get_token_metadata(mint));
  if (!row) return std::nullopt;
  return std::optional<RecordMetadata>(std::move(*row));
}
std::optional<std::optional<records::TradeRecord>> committed_trade_row(Database& db, const std::string& trade_id) {
  return committed(db.get_trade_by_id(trade_id));
}
// There is a single count for all trades, so the key plays no part.
std::optional<std::int32_t> committed_open_trades_count(Database& db, const std::string&) {
  return committed(db.get_open_trades_count());
}
// A configuration that is not stored is not kept either.
std::optional<config::GlobalTradingConfig> committed_global_config(Database& db, const std::string&) {
  return committed(db.get_global_trading_config()).value_or(std::nullopt);
}

// The queue's operations as run_in_groups takes them, with the rows kept in
// memory in step around each write that may change them.
struct QueuedOperations {
  using Kept = std::tuple<KeptInStep<std::optional<RecordMetadata>, metadata_row_change_of, committed_metadata_row,
                                     ReadBack::EveryWrittenRow>,
                          KeptInStep<std::optional<nlohmann::json>, custom_config_change_of>,
                          KeptInStep<std::optional<records::TradeRecord>, trade_row_change_of, committed_trade_row>,
                          KeptInStep<std::int32_t, open_trades_count_change_of, committed_open_trades_count>,
                          KeptInStep<config::GlobalTradingConfig, global_config_change_of, committed_global_config>,
                          KeptInStep<std::string, active_strategy_change_of>,
                          KeptInStep<config::StrategyParameters, strategy_config_change_of>,
                          KeptInStep<bool, stored_trades_change_of>, KeptInStep<bool, open_trades_of_mints_change_of>>;

  static Kept kept_in(KeptInMemory* rows) {
    if (!rows) return {};
    // The order must follow the tuple above. The compiler catches most swaps by row type, but the
    // last two both hold bool and would change places silently.
    return {{&rows->metadata_rows},     {&rows->custom_configs}, {&rows->trade_rows},
            {&rows->open_trades_count}, {&rows->global_config},  {&rows->active_strategy},
            {&rows->strategy_configs},  {&rows->mints_with_trades}, {&rows->mints_without_open_trades}};
  }

  WriteWorker& worker;
  Kept kept;
  std::uint64_t processed = 0;

  template <class F>
  void each_kept(F f) {
    std::apply([&f](auto&... rows) { (f(rows), ...); }, kept);
  }

  void starting(DbOperation&) {
    // Counted here and not in run_alone, so an operation rerun after a rolled-back group still
    // counts once.
    ++processed;
    if (processed % 100 == 0) kLog.debug("📊 Database write worker processed {} operations", processed);
  }
  bool groupable(DbOperation& operation) {
    return std::visit([](auto& o) { return staged_write<std::decay_t<decltype(o)>>; }, operation);
  }
  StagedWrite stage(DbOperation& operation) {
    // Has to come before the statement, so that no kept row is still in memory while its stored
    // one changes.
    each_kept([&](auto& rows) { rows.begin_in_group(operation); });
    return std::visit(
        [this](auto& o) -> StagedWrite {
          if constexpr (staged_write<std::decay_t<decltype(o)>>) {
            return worker.stage(o);
          } else {
            // Needed only because std::visit must compile for each kind; run_in_groups stages
            // nothing that `groupable` has turned down.
            return {};
          }
        },
        operation);
  }
  void group_ended() {
    each_kept([this](auto& rows) { rows.group_ended(worker.db); });
  }
  void run_alone(DbOperation& operation) {
    each_kept([&](auto& rows) { rows.begin_alone(operation); });
    // The reply is sent in here, before end_alone. Until then the changed rows are still marked as
    // being written.
    std::visit(RunAlone{worker}, operation);
    each_kept([this](auto& rows) { rows.end_alone(worker.db); });
  }
};

}  // namespace

void database_write_worker(DatabasePool::Channel::Receiver operations, Database db,
                           std::shared_ptr<KeptInMemory> kept) {
  kLog.info("🚀 Database write worker started");
  // The worker refers to `db`, which this function owns, so both last until the loop has ended.
  WriteWorker worker{db};
  QueuedOperations queue{worker, QueuedOperations::kept_in(kept.get())};
  std::vector<DbOperation> waiting;
  while (std::optional<DbOperation> first = operations.recv_blocking()) {
    waiting.push_back(std::move(*first));
    // Takes only what is already waiting, so a lone write is not held back for company. With 600
    // queued, the first batch is 512 and the next 88, plus any that arrived meanwhile.
    while (waiting.size() < kWriteGroupLimit) {
      std::optional<DbOperation> next = operations.try_recv();
      if (!next) break;
      waiting.push_back(std::move(*next));
    }
    run_in_groups(db, std::span<DbOperation>(waiting), queue);
    // Cleared only now because the group's closures refer to these elements. Operations that were
    // dropped without a reply are destroyed here.
    waiting.clear();
  }
  kLog.error("💥 Database write worker stopped! Channel closed or disconnected");
  kLog.error("⚠️  This will cause 'Database operation cancelled' errors");
  if (operations.is_closed()) kLog.error("📡 Write channel is closed - no more operations can be processed");
}

}  // namespace quorvel::database
