/*
 * Closes the open trades of one mint at a single price, selling the tokens of real ones first.
 * close_trade claims the mint, lists its trades, settles the price, claims the trades and checks
 * that a real sale is possible; close_each then takes them one after another. The claims and
 * checks must come first, since a sale cannot be taken back. The progress is returned together
 * with the error that stopped it, so the cache, the snapshot and the events still follow a run
 * that closed only some trades.
 */
#include "trades/close_trade.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app_access/shared_access.hpp"
#include "database/debug_text.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/trade_write_events.hpp"
#include "database/trade_status.hpp"
#include "events/event_emitter.hpp"
#include "events/events_manual_close.hpp"
#include "events/events_trades.hpp"
#include "log/log.hpp"
#include "swap/close_claim.hpp"
#include "trades/close_price.hpp"
#include "trades/close_sale.hpp"
#include "trades/close_snapshot.hpp"

namespace quorvel::trades {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr std::string_view kTag = "CLOSE-TRADE";

using database::TradeList;

// How far the closes of the listed trades got: how many closed, and the
// error that stopped them, if one did.
struct Closes {
  // The sum of the counts returned by write_manual_close, plus 1 for each sold trade that was
  // found closed elsewhere.
  std::uint64_t closed = 0;
  // Ok by default; an error here can stand beside a count above 0.
  runtime::Status stopped;
};

// Read afresh under the claim: a trade that another close or the sell engine
// settled since the list was read is skipped, one its engine sold is not sold
// again (nor the tokens of a step it sold), and another real one is sold in
// the amount it still holds.
runtime::Task<Closes> close_each(std::shared_ptr<database::DatabasePool> pool, TradeList listed, double price,
                                 std::int64_t timestamp) {
  Closes done;
  for (const records::TradeRecord& entry : listed) {
    // Only the id of the listed entry is used; the decisions below rest on the fresh record.
    runtime::Result<std::optional<records::TradeRecord>> fresh = co_await read_trade_to_close(pool, entry.id, kTag);
    if (!fresh.ok()) {
      // Trades after this one stay untouched, while those closed before it stay closed and
      // counted.
      done.stopped = runtime::Status::failure(fresh.error());
      co_return done;
    }
    if (!fresh->has_value() || !database::is_open_status((*fresh)->status)) {
      kLog.info("⏭️ [CLOSE-TRADE] Trade {} is no longer open - skipped", entry.id);
      continue;
    }
    records::TradeRecord& trade = **fresh;
    // Both answers are taken before the sale and kept, because the check after the write needs to
    // know whether the tokens are gone.
    const bool engine_sold = sold_by_its_engine(trade, kTag);
    const bool selling = needs_real_sale(trade);
    if (trade.mode != "real") {
      kLog.info("🎭 [CLOSE-TRADE] SIMULATION MODE - No real sell execution for trade {}", trade.id);
    } else {
      kLog.info("🚀 [CLOSE-TRADE] REAL MODE - Executing sell through PumpAPI for trade {}", trade.id);
      if (selling) {
        runtime::Status sold = co_await sell_before_close(pool, trade, price, kTag);
        // The write below must not be reached after a failed sale, or the trade would be recorded
        // closed with its tokens still held.
        if (!sold.ok()) {
          done.stopped = std::move(sold);
          co_return done;
        }
      }
    }
    // The price recorded is the one settled for the whole close, not one taken from the sale's
    // answer.
    const runtime::Result<std::uint64_t> written = co_await pool->write_manual_close(trade.id, price, timestamp);
    // A refused write is forgiven only when the tokens went through this sale or the engine's. For
    // a simulated trade, or a real one with nothing to sell, the same refusal stops the run.
    if ((selling || engine_sold) && sold_then_closed_elsewhere(written, trade.id, kTag)) {
      // The write holds an error here and so has no count to add; the trade is counted by hand.
      ++done.closed;
      continue;
    }
    if (!written.ok()) {
      done.stopped = runtime::Status::failure(written.error());
      co_return done;
    }
    done.closed += *written;
  }
  co_return done;
}

// Needs a non-null emitter, which the caller checks. The trades are read again to carry their new
// state, and the list is not narrowed to those this close wrote. If the read fails, the two
// general events still go out.
runtime::Task<void> announce_closes(std::shared_ptr<const events::EventEmitter> events,
                                    std::shared_ptr<database::DatabasePool> pool, std::string mint) {
  const runtime::Result<TradeList> trades = co_await pool->get_trades_by_mint(mint);
  if (trades.ok()) {
    for (const records::TradeRecord& trade : *trades) {
      if (trade.status == "closed" || trade.status == "stemps") (void)co_await emit_closed_trade(*events, trade);
    }
  }
  (void)co_await emit_trade_state_changed(*events, "mint_" + mint, mint, "open", "closed", std::nullopt);
  (void)co_await emit_trade_closure_update(*events);
}

}  // namespace

runtime::Task<runtime::Result<std::uint64_t>> close_trade(std::string mint, std::optional<double> sell_price,
                                                 std::optional<double> sell_price_legacy, std::int64_t timestamp) {
  using Answer = runtime::Result<std::uint64_t>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Answer::failure("App not initialized");
  const std::shared_ptr<const events::EventEmitter> events = events::get_event_emitter();
  kLog.info("🔒 [CLOSE-TRADE] mint: {}, sell_price: {}, sell_price_legacy: {}", mint,
            database::debug_optional_number(sell_price), database::debug_optional_number(sell_price_legacy));
  // Taken before the list is read, so that the list is gathered under the claim, and held in a
  // local until the function ends.
  runtime::Result<swap::CloseClaim> mint_claim = swap::CloseClaim::acquire({mint});
  if (!mint_claim.ok()) co_return Answer::failure(mint_claim.error());

  runtime::Result<TradeList> open = co_await pool->get_all_open_trades();
  if (!open.ok()) {
    kLog.error("❌ [CLOSE-TRADE] Failed to get open trades: {}", open.error());
    co_return Answer::failure("Failed to get open trades: " + open.error());
  }
  TradeList trades;
  std::copy_if(open->begin(), open->end(), std::back_inserter(trades),
               [&](const records::TradeRecord& trade) { return trade.mint == mint; });
  if (trades.empty()) co_return Answer::failure("No open trades found for this mint");
  // Settled before any sale, so a missing price ends the close with nothing sold or written.
  const runtime::Result<double> price = co_await settle_close_price(*pool, mint, sell_price, sell_price_legacy, "mint " + mint);
  if (!price.ok()) co_return Answer::failure(price.error());

  std::vector<std::string> ids;
  for (const records::TradeRecord& trade : trades) ids.push_back(trade.id);
  // The ids are claimed in one call, and a refusal ends the close before the first sale.
  runtime::Result<swap::CloseClaim> trade_claims = swap::CloseClaim::acquire(std::move(ids));
  if (!trade_claims.ok()) co_return Answer::failure(trade_claims.error());
  // One listed trade that needs a real sale is enough to ask, and a failure then refuses the
  // simulated ones too. close_each decides again on the fresh record whether to sell.
  if (std::any_of(trades.begin(), trades.end(), needs_real_sale)) {
    const runtime::Status possible = co_await check_real_sale_possible(*pool, kTag);
    if (!possible.ok()) co_return Answer::failure(possible.error());
  }

  kLog.info("✅ [CLOSE-TRADE] Closing trade(s) in database for {} at price {:.8f}", mint, *price);
  const Closes done = co_await close_each(pool, std::move(trades), *price, timestamp);
  // Only a stopped run that closed nothing ends here. If the second of three trades fails after
  // the first closed, the count is 1: the cache, snapshot and events are updated first, and the
  // error is returned after them.
  if (!done.stopped.ok() && done.closed == 0) co_return Answer::failure(done.stopped.error());
  co_await database::refresh_cache_price_after_update(*pool, mint, "mint close", *price);
  co_await recalculate_snapshot_after_close(kTag);
  if (events) co_await announce_closes(events, pool, mint);
  if (!done.stopped.ok()) co_return Answer::failure(done.stopped.error());
  // Can be 0 without an error, when the listed trades were all skipped as no longer open.
  co_return done.closed;
}

}  // namespace quorvel::trades
