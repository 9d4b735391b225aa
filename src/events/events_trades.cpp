/*
 * Turns trade records into event payloads and sends them. Both payload builders start from
 * common_keys and add a timestamp; the closed form prefers the final values and adds fees and the
 * net result. The emitters log a failed send and don't report it to their caller. Only
 * emit_closed_trade goes on to a second event, awaiting emit_trades_stats_update once its own send
 * has been tried.
 */
#include "events/events_trades.hpp"

#include "events/events_stats.hpp"
#include "events/events_values.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::events {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::events"};

using nlohmann::json;

// The keys both payloads share, with the values that differ passed in.
json common_keys(const records::TradeRecord& t, double change_pct, double max_change_pct,
                 const std::optional<std::string>& image) {
  // Listeners read these exact spellings, camel case and snake case side by side. The member auto_
  // ends in an underscore because auto is a C++ keyword; its key drops it.
  return json{{"id", t.id},
              {"mint", t.mint},
              {"symbol", t.symbol},
              {"name", t.name},
              {"status", t.status},
              {"buyPrice", finite_or_null(t.buyPrice)},
              {"currentPrice", finite_or_null(t.currentPrice)},
              {"amountSOL", finite_or_null(t.amountSOL)},
              {"openDate", t.openDate},
              {"closeDate", value_or_null(t.closeDate)},
              {"sellPrice", value_or_null(t.sellPrice)},
              {"pnl", finite_or_null(t.pnl)},
              {"realized_pnl", finite_or_null(t.realized_pnl)},
              {"changePct", finite_or_null(change_pct)},
              {"maxChangePct", finite_or_null(max_change_pct)},
              {"take_profit_mode", t.take_profit_mode},
              {"token_image_url", value_or_null(image)},
              {"strategy", value_or_null(t.strategy)},
              {"auto", t.auto_},
              {"autoSellForbidden", t.autoSellForbidden},
              {"steps", records::steps_to_value(t.steps)}};
}

// Each final value falls back to the running one separately. With final_change_pct empty,
// changePct 12.5 and finalMaxChangePct 40, the payload shows changePct 12.5 and maxChangePct 40.
json closed_trade_payload(const records::TradeRecord& t) {
  json payload = common_keys(t, t.final_change_pct.value_or(t.changePct),
                             t.finalMaxChangePct.value_or(t.maxChangePct),
                             t.token_image_url ? t.token_image_url : t.image);
  // From here on the keys belong to closed trades alone; trade_payload sends none of them but the
  // timestamp.
  payload["net_pnl"] = finite_or_null(t.net_pnl);
  payload["total_fees_sol"] = finite_or_null(t.total_fees_sol);
  payload["buy_fees_breakdown"] = value_or_null(t.buy_fees_breakdown);
  payload["sell_fees_breakdown"] = value_or_null(t.sell_fees_breakdown);
  payload["effective_buy_price"] = finite_or_null(t.effective_buy_price);
  payload["effective_sell_price"] = finite_or_null(t.effective_sell_price);
  payload["timestamp"] = runtime::synced_now_ms();
  return payload;
}

json trade_payload(const records::TradeRecord& t) {
  // The picture comes from image alone here, while the closed form tries token_image_url first.
  // Both go out under the key "token_image_url".
  json payload = common_keys(t, t.changePct, t.maxChangePct, t.image);
  payload["timestamp"] = runtime::synced_now_ms();
  return payload;
}

}  // namespace

runtime::Task<runtime::Status> emit_closed_trade(const EventEmitter& events, const records::TradeRecord& trade) {
  if (auto sent = emit_payload(events, "closed-trade", closed_trade_payload(trade)); sent.ok()) {
    kLog.debug("📉 [CLOSED-TRADE] Emitted closed trade: {} with {} steps", trade.id, trade.steps.size());
  } else {
    kLog.warn("Failed to emit closed trade: {}", sent.error());
  }
  // Awaited after the send, so the closed trade goes out ahead of the totals. The Status returned
  // is that of the statistics; a failed "closed-trade" shows only in the log.
  const runtime::Status stats = co_await emit_trades_stats_update(events);
  co_return stats;
}

void emit_new_trade(const EventEmitter& events, const records::TradeRecord& trade) {
  if (auto sent = emit_payload(events, "new-trade", trade_payload(trade)); sent.ok()) {
    kLog.debug("✅ [NEW-TRADE] Emitted new trade: {}", trade.id);
  } else {
    kLog.warn("Failed to emit new trade: {}", sent.error());
  }
}

// Nothing is awaited inside. The closing co_return is what makes this function a coroutine, as its
// Task<void> return type needs.
runtime::Task<void> emit_trade_update(const EventEmitter& events, const records::TradeRecord& trade) {
  if (auto sent = emit_payload(events, "trade-update", trade_payload(trade)); !sent.ok()) {
    kLog.warn("Failed to emit trade update: {}", sent.error());
  }
  co_return;
}

}  // namespace quorvel::events
