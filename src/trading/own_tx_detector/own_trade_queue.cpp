/*
 * Picks the wallet's own trades out of the transactions it is given and hands them to a background
 * task for detection. The constructor opens the channel and starts that task with the receiving
 * end and the pool; the two detection calls merely filter and send, so their caller does not wait
 * for a detection to finish.
 */
#include "trading/own_tx_detector/own_trade_queue.hpp"

#include <utility>

#include "runtime/spawn.hpp"
#include "trading/own_tx_detector/own_tx_detector.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading::own_tx_detector {
namespace {

using Detection = OwnTradeQueue::Detection;

// Errors are dropped, as the stream drops them: each detection logs its own.
runtime::Task<void> run_detections(runtime::Channel<Detection>::Receiver rx, database::DatabasePool pool) {
  while (std::optional<Detection> next = co_await rx.recv()) {
    // Both detections run for each queued trade, whichever kind let it in, and one after the
    // other, so this queue works on one trade at a time.
    runtime::Status bought = co_await detect_own_buy_transaction(next->wallet, next->tx, pool);
    runtime::Status sold = co_await process_own_sell_transaction(next->wallet, next->tx, pool);
    (void)bought;
    (void)sold;
  }
}

}  // namespace

OwnTradeQueue::OwnTradeQueue(database::DatabasePool pool) : queue_([&pool] {
  auto [tx, rx] = runtime::Channel<Detection>::make();
  runtime::spawn(run_detections(std::move(rx), std::move(pool)));
  return std::move(tx);
}()) {}

std::optional<std::string> OwnTradeQueue::wallet_public_key() { return wallet::get_cached_public_key(); }

runtime::Status OwnTradeQueue::enqueue(const database::RawTransaction& tx, const std::string& wallet, const char* kind) {
  // Another trader's transaction, or one of a different kind, is no error: it is passed over with
  // success.
  if (tx.trader_public_key != wallet || tx.tx_type != kind) return {};
  return queue_.send(Detection{tx, wallet});
}

runtime::Task<runtime::Status> OwnTradeQueue::detect_own_buy_transaction(const database::RawTransaction& tx,
                                                                const std::string& wallet) {
  co_return enqueue(tx, wallet, "buy");
}

runtime::Task<runtime::Status> OwnTradeQueue::process_own_sell_transaction(const database::RawTransaction& tx,
                                                                  const std::string& wallet) {
  co_return enqueue(tx, wallet, "sell");
}

}  // namespace quorvel::trading::own_tx_detector
