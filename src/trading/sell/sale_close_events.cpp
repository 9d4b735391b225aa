/*
 * Tells the front end and the notification channel that a trade was closed, once the close is
 * stored. announce_closed_sale reads the record back from the pool and builds its events from it,
 * then asks for the closing message, which needs no front end. The analytics event is a separate
 * call, and a failure in either is logged without reaching the caller.
 */
#include "trading/sell/sale_close_events.hpp"

#include <nlohmann/json.hpp>

#include "database/pool/database_pool.hpp"
#include "events/events_stats.hpp"
#include "events/events_trades.hpp"
#include "log/log.hpp"
#include "trading/sell/individual_sell_engine.hpp"
#include "utils/console_line.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

}  // namespace

runtime::Task<void> emit_analytics_after_sale(const SaleContext& sale, bool real) {
  // Without a front end there is nobody to refresh, which is not an error.
  if (!sale.events) co_return;
  const runtime::Status sent = co_await events::emit_analytics_update(*sale.events);
  if (!sent.ok()) {
    if (real) {
      kLog.warn("⚠️ [SELL-ENGINE] Failed to emit analytics update: {}", sent.error());
    } else {
      kLog.warn("⚠️ [SELL-ENGINE] Failed to emit analytics update after sell: {}", sent.error());
    }
  } else if (!real) {
    utils::print_console_line("📊 [SELL-ENGINE] Analytics update emitted - PortfolioChart will refresh");
  }
}

runtime::Task<void> announce_closed_sale(const SaleContext& sale, const ClosedSale& closed) {
  if (sale.events) {
    // The record read back carries the close; the one of the tick's start
    // would still show the trade open, and its stored profit counts what
    // take-profit steps sold before.
    const auto read = co_await sale.pool->get_trade_by_id(sale.trade_id);
    // A failed read and a missing trade are treated alike: the payload then takes profit and
    // percentage from the caller's figures, and the event is still sent.
    const bool found = read.ok() && read->has_value();
    const nlohmann::json payload{{"buy_price", closed.trade.buyPrice},
                                 {"max_change_pct", closed.trade.maxChangePct},
                                 {"pnl_pct", found ? (*read)->changePct : closed.pnl_pct},
                                 {"pnl_sol", found ? (*read)->pnl : closed.pnl_sol},
                                 {"reason", closed.reason},
                                 {"sell_price", closed.sell_price},
                                 {"trade_id", sale.trade_id}};
    (void)sale.events->emit("trade-closed", payload);
    // This event is made of the stored record itself, so it has no fallback and is left out when
    // none was read.
    if (found) {
      const runtime::Status emitted = co_await events::emit_closed_trade(*sale.events, **read);
      if (!emitted.ok()) {
        if (closed.real) {
          kLog.warn("Failed to emit closed trade event: {}", emitted.error());
        } else {
          kLog.warn("Failed to emit closed trade event after trade close: {}", emitted.error());
        }
      }
    }
  }
  if (closed.real) {
    kLog.info("📱 [TELEGRAM-REAL] Sending notification with REAL Jupiter data...");
  } else {
    kLog.info("📱 [TELEGRAM] Attempting to send trade notification for trade {}...", sale.trade_id);
  }
  // Stands outside the check for a front end, so a run without one still sends the message. It
  // gets only the id, as it works from the trade the pool now holds.
  const runtime::Status sent = co_await IndividualSellEngine::send_close_notification(*sale.pool, sale.trade_id);
  if (!sent.ok()) {
    if (closed.real) {
      kLog.warn("⚠️ [TELEGRAM-REAL] Failed to send notification: {}", sent.error());
    } else {
      kLog.warn("⚠️ [TELEGRAM] Failed to send notification: {}", sent.error());
    }
  }
}

}  // namespace quorvel::trading
