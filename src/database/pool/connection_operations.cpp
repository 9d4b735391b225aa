/*
 * Builds closures that run on a worker's own database connection and turns their answers into
 * tasks for the caller. Reads go to the read channel and writes to the write channel; the closure
 * carries the arguments and the reply sender, and the result comes back through a one-shot. Two
 * reads also take in trades still held in memory, collecting them before the database is asked. No
 * wait here has a deadline: a caller is released by the reply or by its being dropped.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/queued_trades.hpp"
#include "database/pool/rows_in_memory.hpp"
#include "database/pool/trades_read_limit.hpp"
#include "runtime/synced_clock.hpp"

// Calls that run a statement or a method on a worker's own connection, the
// work and its reply carried in one closure. They hand back the task rather
// than await it, so no coroutine frame holds the closures (see with_connection).
namespace quorvel::database {
namespace {

// Replaces a row only by way of a uniqueness constraint on key; without one each save would add
// another row. updated_at is in Unix seconds by SQLite's clock, not the synced millisecond clock
// used for close_date.
constexpr ConstantSql kUpsertConfig =
    "INSERT OR REPLACE INTO config (key, value, updated_at) VALUES (?1, ?2, strftime('%s', 'now'))";
// ?2 is written to both token columns, so a confirmed buy of 1000 tokens leaves 1000 as original
// and 1000 as remaining, whatever stood there. The row's status is not looked at.
constexpr ConstantSql kUpdateAfterRealBuy =
    "UPDATE trades SET buy_price = ?1, original_token_amount = ?2, remaining_token_amount = ?2, amount_sol = ?3, "
    "signature = ?4 WHERE id = ?5";
// The buy's signature stays; the sale's figures go to the columns the other
// closes fill. A trade closed meanwhile (by its sell engine) keeps its close.
constexpr ConstantSql kUpdateAfterRealSell =
    "UPDATE trades SET sell_price = ?1, status = 'closed', total_sold_sol = ?2, pnl = ?3, realized_pnl = ?3, "
    "net_pnl = ?3, change_pct = ?4, final_change_pct = ?4, close_date = ?5, close_reason = ?6 "
    "WHERE id = ?7 AND status IN ('open', 'partial')";
constexpr const char* kRealSellCloseReason = "Real sell confirmed";

// Keeps the error and drops the value, so callers are not told whether a row matched.
template <class T>
runtime::Status done(runtime::Result<T> outcome) {
  if (!outcome.ok()) return runtime::Error{outcome.error()};
  return {};
}

// The text given here is answered when the reply is dropped; a failed send answers
// kPoolNotAvailable.
constexpr PoolTexts texts(const char* cancelled) { return {kPoolNotAvailable, cancelled}; }

}  // namespace

runtime::Task<runtime::Result<std::vector<StoredToken>>> DatabasePool::get_stored_tokens(std::vector<std::string> mints) const {
  // One list per mint, at the mint's own index. They stay empty on a pool without kept rows, and
  // the database's answer then goes back unchanged.
  std::vector<std::vector<RawTransaction>> queued(mints.size());
  if (kept_) {
    // Taken before the read: a trade that commits and is released between the two steps would
    // otherwise be missed by both. It also has to come before mints is moved into the closure.
    for (std::size_t i = 0; i < mints.size(); ++i) queued[i] = kept_->queued_trades.of(mints[i]);
  }
  runtime::Result<std::vector<StoredToken>> stored = co_await with_connection<std::vector<StoredToken>>(
      read_tx_, kPlainTexts,
      [mints = std::move(mints)](Database& db) { return db.get_stored_tokens(mints, kPoolTradesReadPerMint); });
  if (!stored.ok()) co_return stored;
  // Pairs the lists by position, so it relies on the database answering in the order of mints:
  // queued[1] goes into the second token. The second bound guards against a shorter answer.
  for (std::size_t i = 0; i < queued.size() && i < stored->size(); ++i) {
    if (queued[i].empty()) continue;
    auto& trades = (*stored)[i].transactions;
    trades = with_queued(std::move(trades), queued[i], kPoolTradesReadPerMint);
  }
  co_return stored;
}

runtime::Task<runtime::Result<std::vector<std::string>>> DatabasePool::get_live_token_mints() const {
  return with_connection<std::vector<std::string>>(read_tx_, kPlainTexts,
                                                   [](Database& db) { return db.get_live_token_mints(); });
}

// A mint whose trade is held has traded just now. The held ones are taken
// before the read: a trade released meanwhile is committed, so the read sees it.
runtime::Task<runtime::Result<std::vector<std::string>>> DatabasePool::get_traded_mints_among(
    std::vector<std::string> mints) const {
  std::vector<std::string> held;
  if (kept_) {
    for (const auto& mint : mints)
      if (kept_->queued_trades.any_of(mint)) held.push_back(mint);
  }
  runtime::Result<std::vector<std::string>> traded = co_await with_connection<std::vector<std::string>>(
      read_tx_, kPlainTexts, [mints = std::move(mints)](Database& db) { return db.get_traded_mints_among(mints); });
  if (!traded.ok() || held.empty()) co_return traded;
  // Appends the held mints the read did not report: held {B} with an answer of {A} gives {A, B},
  // while an answer of {A, B} stays as it is. A mint held twice in the list is added once, since
  // the search sees the first addition.
  for (auto& mint : held)
    if (std::find(traded->begin(), traded->end(), mint) == traded->end()) traded->push_back(std::move(mint));
  co_return traded;
}

// The writer takes its queue in order, so a job behind the writes runs once
// they are through.
runtime::Task<runtime::Status> DatabasePool::wait_for_queued_writes() const {
  // Goes to the write channel although it changes nothing, since on the read channel it could run
  // ahead of the queued writes.
  return with_connection<void>(
      write_tx_, kPlainTexts, [](Database&) { return runtime::Status{}; }, true);
}

runtime::Task<runtime::Result<std::optional<std::string>>> DatabasePool::get_config(std::string key) const {
  // The closure owns the key, as it may run on the worker's thread after this call has returned.
  return with_connection<std::optional<std::string>>(
      read_tx_, texts("Get config operation timeout"),
      [key = std::move(key)](Database& db) { return db.get_config_value(key); });
}

runtime::Task<runtime::Status> DatabasePool::update_config(std::string key, std::string value) const {
  return with_connection<void>(
      write_tx_, texts("Update config operation timeout"),
      [key = std::move(key), value = std::move(value)](Database& db) {
        return done(db.execute_statement(kUpsertConfig, {key, value}));
      });
}

runtime::Task<runtime::Result<std::optional<double>>> DatabasePool::get_initial_balance() const {
  return with_connection<std::optional<double>>(read_tx_, texts("Get initial balance operation timeout"),
                                                            [](Database& db) { return db.get_initial_balance(); });
}

runtime::Task<runtime::Status> DatabasePool::store_initial_balance(double amount) const {
  return with_connection<void>(write_tx_, texts("Store initial balance operation timeout"),
                                           [amount](Database& db) { return db.store_initial_balance(amount); });
}

runtime::Task<runtime::Status> DatabasePool::store_real_initial_balance(double amount) const {
  return with_connection<void>(write_tx_, texts("Store initial balance operation timeout"),
                                           [amount](Database& db) { return db.store_real_initial_balance(amount); });
}

runtime::Task<runtime::Result<double>> DatabasePool::get_real_wallet_balance() const {
  // The database method's answer is wrapped as a success, so the errors left are a failed send and
  // a dropped reply; fetch_real_wallet_balance passes on the database's own Result.
  return with_connection<double>(read_tx_, texts("Get current wallet balance operation timeout"),
                                             [](Database& db) { return runtime::Result<double>(db.get_real_wallet_balance()); });
}

runtime::Task<runtime::Result<double>> DatabasePool::fetch_real_wallet_balance() const {
  return with_connection<double>(read_tx_, texts("Get current wallet balance operation timeout"),
                                 [](Database& db) { return db.fetch_real_wallet_balance(); });
}

runtime::Task<runtime::Status> DatabasePool::update_wallet_sol_balance(double balance) const {
  return with_connection<void>(write_tx_, texts("Update wallet SOL balance operation timeout"),
                                           [balance](Database& db) { return db.store_wallet_sol_balance(balance); });
}

runtime::Task<runtime::Status> DatabasePool::update_buy_sell_metrics() const {
  // Built by hand because with_connection would turn a dropped reply into an error, and here it
  // counts as success. A failed send is still reported.
  auto [tx, rx] = runtime::OneShot<runtime::Status>::make();
  auto job = make_connection_job([reply = std::move(tx)](Database& db) mutable {
    (void)reply.send(db.update_buy_sell_metrics());
  });
  if (!send_operation(write_tx_, op::WithConnection{std::move(job)}).ok()) {
    co_return runtime::Status::failure(kPoolDisconnected);
  }
  runtime::Result<runtime::Status> reply = co_await rx.recv();
  // A dropped reply reports nothing.
  if (!reply.ok()) co_return runtime::Status{};
  co_return std::move(reply).value();
}

runtime::Task<runtime::Status> DatabasePool::update_trade_after_real_buy(std::string trade_id, std::string signature,
                                                                double buy_price, double token_amount,
                                                                double sol_amount) const {
  return with_connection<void>(
      write_tx_, kPlainTexts,
      [trade_id = std::move(trade_id), signature = std::move(signature), buy_price, token_amount,
       sol_amount](Database& db) {
        return done(db.execute_statement(kUpdateAfterRealBuy, {buy_price, token_amount, sol_amount, signature, trade_id}));
      });
}

runtime::Task<runtime::Status> DatabasePool::update_trade_after_real_sell(std::string trade_id, std::string signature,
                                                                 double sell_price, double sol_received,
                                                                 double pnl_sol, double pnl_pct) const {
  (void)signature;
  return with_connection<void>(
      write_tx_, kPlainTexts,
      [trade_id = std::move(trade_id), sell_price, sol_received, pnl_sol, pnl_pct](Database& db) {
        // Read when the worker runs the job, not when the call is made: a job that waits three
        // seconds in the queue gets a close_date three seconds later.
        const std::int64_t closed_at = runtime::synced_now_ms();
        // 0.5 SOL received with a profit of 0.1 and 25 percent sets total_sold_sol to 0.5, the
        // three P&L columns to 0.1 and both change columns to 25. A trade no longer open or
        // partial is left alone without the caller being told.
        return done(db.execute_statement(kUpdateAfterRealSell, {sell_price, sol_received, pnl_sol, pnl_pct, closed_at,
                                                                std::string(kRealSellCloseReason), trade_id}));
      });
}

}  // namespace quorvel::database
