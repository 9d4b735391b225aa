/*
 * Turns the signature of a swap into measured figures: the transaction is fetched, parsed for the
 * wallet, written to the database and reflected in the shared map of open positions. A buy puts
 * its position into the map and the sell of the same trade id needs it there, so the buy must have
 * been processed first in the same process. Each step runs only if the one before succeeded. The
 * map's lock is held just for a lookup, an insert or an erase, not during network or database
 * waits.
 */
#include "swap/real_tx_monitor/real_tx_monitor.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "log/log.hpp"
#include "net/http_client.hpp"
#include "net/url.hpp"
#include "runtime/synced_clock.hpp"
#include "runtime/time.hpp"
#include "swap/helius_endpoints.hpp"
#include "swap/real_tx_monitor/transaction_fetch.hpp"
#include "swap/real_tx_monitor/transaction_parse.hpp"
#include "utils/log_text.hpp"

namespace quorvel::swap::real_tx_monitor {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const logging::Logger kLog{"quorvel_v2_lib::trading::real_tx_monitor"};

constexpr auto kRequestTimeout = 15s;
// With both requests running into their timeout, a fetch takes about 15 + 10 + 15 = 40 seconds,
// which the caller of either process method waits out.
constexpr auto kConfirmationPause = 10s;

// Builds the opening state of a position from the measured buy. The current price starts at the
// buy price and the cost basis at the SOL spent: a buy of 0.2 SOL gives a cost basis of 0.2 and a
// reserve of 0.001.
MonitoredPosition position_of(const BuyTransactionData& buy, std::string trade_id, std::string symbol) {
  MonitoredPosition position;
  position.trade_id = std::move(trade_id);
  position.mint = buy.mint;
  position.symbol = std::move(symbol);
  position.signature = buy.signature;
  position.sol_spent = buy.sol_spent;
  position.token_amount = buy.tokens_received;
  position.buy_price = buy.buy_price;
  position.current_price = buy.buy_price;
  position.cost_basis_sol = buy.sol_spent;
  position.buy_fees_sol = buy.total_fees;
  position.reserve_sol = buy.sol_spent * 0.005;
  position.fees_paid_sol = buy.total_fees;
  // This is the moment of processing, not the block time of the buy, so it lies later by at least
  // the time the fetch took.
  position.opened_at = runtime::synced_now_ms();
  return position;
}

}  // namespace

// The local static is built on the first call, and the language makes that safe when several
// threads arrive together.
runtime::AsyncRwLock<Positions>& monitored_positions() {
  static runtime::AsyncRwLock<Positions> positions;
  return positions;
}

RealTxMonitor::RealTxMonitor(database::DatabasePool pool, std::string helius_api_key, std::string wallet)
    : pool_(std::move(pool)), helius_api_key_(std::move(helius_api_key)), wallet_(std::move(wallet)) {}

// A failed request, an unreadable answer and an absent result are treated alike: each leads to the
// second attempt, and after that to the same kNotConfirmed error, with the particular cause only
// in the log. A transaction that arrives but belongs to another signature is returned as an error
// at once, without a retry.
runtime::Task<runtime::Result<json>> RealTxMonitor::fetch_transaction_with_retry(std::string signature) const {
  net::HttpClientOptions options;
  options.timeout = kRequestTimeout;
  const net::HttpClient client(options);
  // The key is in the query: the URL itself reaches no line and no error.
  const std::string url = helius_mainnet_url() + "/?api-key=" + net::percent_encode(helius_api_key_);
  kLog.info("🔍 [HELIUS-FETCH] Attempt 1/2: Checking if transaction is already confirmed...");
  const TransactionAttempt one = co_await request_transaction(client, url, signature, kRequestTimeout);
  // Neither warning ends the attempt; control falls through to the pause.
  if (one.request_error) kLog.warn("⚠️ [HELIUS-FETCH] Request failed on attempt 1/2: {}", *one.request_error);
  if (one.parse_error) kLog.warn("⚠️ [HELIUS-FETCH] Failed to parse response on attempt 1/2: {}", *one.parse_error);
  if (one.result) {
    kLog.info("✅ [HELIUS-FETCH] Transaction confirmed immediately (attempt 1/2)");
    co_return own_transaction(*one.result, signature);
  }
  kLog.info("⏳ [HELIUS-FETCH] Transaction not confirmed yet, waiting 10 seconds...");
  kLog.info("   ℹ️  PumpAPI is still working with guaranteedDelivery...");
  co_await runtime::sleep_for(kConfirmationPause);
  kLog.info("🔍 [HELIUS-FETCH] Attempt 2/2: Final confirmation check...");
  const TransactionAttempt two = co_await request_transaction(client, url, signature, kRequestTimeout);
  if (two.result) {
    kLog.info("✅ [HELIUS-FETCH] Transaction confirmed on attempt 2/2");
    co_return own_transaction(*two.result, signature);
  }
  if (two.request_error) {
    kLog.error("❌ [HELIUS-FETCH] Request failed on attempt 2/2: {}", *two.request_error);
  } else if (two.parse_error) {
    kLog.error("❌ [HELIUS-FETCH] Failed to parse response on attempt 2/2: {}", *two.parse_error);
  } else {
    kLog.error("❌ [HELIUS-FETCH] Transaction still not confirmed after 10 seconds");
  }
  co_return runtime::make_error(kNotConfirmed);
}

// Fetches and parses first, then refreshes the price in the trading cache, and records the
// position last. A failure on the way therefore leaves the map as it was, and a later sell of this
// trade finds no position from this call.
runtime::Task<runtime::Result<BuyTransactionData>> RealTxMonitor::process_buy_transaction(std::string trade_id,
                                                                                 std::string mint, std::string symbol,
                                                                                 std::string signature) const {
  kLog.info("🔍 [REAL-TX-MONITOR] Processing BUY transaction: {}", utils::printable(signature));
  runtime::Result<json> fetched = co_await fetch_transaction_with_retry(signature);
  if (!fetched.ok()) co_return runtime::make_error(fetched.error());
  runtime::Result<BuyTransactionData> buy = parse_buy_transaction(*fetched, mint, wallet_);
  if (!buy.ok()) co_return runtime::make_error(buy.error());
  kLog.info("✅ [REAL-TX-MONITOR] BUY processed - Spent: {:.9f} SOL, Received: {:.2f} tokens, Price: {:.12f}",
            buy->sol_spent, buy->tokens_received, buy->buy_price);

  const runtime::Result<std::optional<records::TradeRecord>> trade = co_await pool_.get_trade_by_id(trade_id);
  if (!trade.ok()) co_return runtime::make_error("Failed to update buy price: " + trade.error());
  // Only a failed lookup is an error. When no trade is found the cache is left alone and the
  // position is still recorded.
  if (trade->has_value()) {
    // The cache entry is chosen by the mint of the stored trade, not by the `mint` argument, which
    // serves the parsing.
    const runtime::Status refreshed = co_await pool_.update_trading_cache_for_mint((*trade)->mint, buy->buy_price);
    if (!refreshed.ok()) co_return runtime::make_error("Failed to update buy price: " + refreshed.error());
  }
  kLog.info("✅ [REAL-TX-MONITOR] Updated trade {} with real buy price: {:.12f}", utils::printable(trade_id),
            buy->buy_price);

  // `trade_id` is copied because it is still needed as the map key and in the log; `symbol` has
  // its last use here.
  MonitoredPosition position = position_of(*buy, trade_id, std::move(symbol));
  {
    // Processing the same trade id again replaces the earlier position instead of adding a second
    // one.
    auto positions = co_await monitored_positions().write();
    (*positions)[trade_id] = std::move(position);
  }
  kLog.info("📊 [REAL-TX-MONITOR] Started monitoring position: {}", utils::printable(trade_id));
  co_return buy;
}

// Works from the position the buy left behind and removes it only after the trade is closed in the
// database.
runtime::Task<runtime::Result<SellTransactionData>> RealTxMonitor::process_sell_transaction(std::string trade_id,
                                                                                   std::string signature) const {
  kLog.info("🔍 [REAL-TX-MONITOR] Processing SELL transaction: {}", utils::printable(signature));
  std::optional<MonitoredPosition> position;
  {
    // The position is copied out so the lock can be released before the fetch, which may pause for
    // 10 seconds. Later changes to the map entry do not reach this copy.
    auto positions = co_await monitored_positions().read();
    const auto found = positions->find(trade_id);
    if (found != positions->end()) position = found->second;
  }
  // Checked before the fetch, so an unknown trade costs no request.
  if (!position) co_return runtime::make_error("Position not found: " + trade_id);
  runtime::Result<json> fetched = co_await fetch_transaction_with_retry(signature);
  if (!fetched.ok()) co_return runtime::make_error(fetched.error());
  runtime::Result<SellTransactionData> sell = parse_sell_transaction(*fetched, *position, wallet_);
  if (!sell.ok()) co_return runtime::make_error(sell.error());
  kLog.info("✅ [REAL-TX-MONITOR] SELL processed - Received: {:.9f} SOL, Net P&L: {:.9f} SOL ({:.2f}%)",
            sell->sol_received, sell->net_pnl, sell->pnl_pct);

  // Closing comes before the erase: if the database refuses, the position stays in the map and the
  // sell can be processed again.
  const runtime::Status closed = co_await pool_.close_trade(trade_id, kCloseReason, sell->sell_price, sell->pnl_pct,
                                                   sell->net_pnl);
  if (!closed.ok()) co_return runtime::make_error("Failed to close trade: " + closed.error());
  kLog.info("✅ [REAL-TX-MONITOR] Closed trade {} with real sell data - P&L: {:.9f} SOL ({:.2f}%)",
            utils::printable(trade_id), sell->net_pnl, sell->pnl_pct);
  {
    auto positions = co_await monitored_positions().write();
    // Erasing a key that is already gone does nothing, so a position removed in the meantime
    // causes no error here.
    positions->erase(trade_id);
  }
  kLog.info("🛑 [REAL-TX-MONITOR] Stopped monitoring position: {}", utils::printable(trade_id));
  co_return sell;
}

}  // namespace quorvel::swap::real_tx_monitor
