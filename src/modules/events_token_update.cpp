/*
 * Packs one cached token into a flat JSON object and emits it as an "individual-token-update"
 * event. The record is built fresh for each call and stamped with the synced clock, then handed to
 * the emitter in the same step. Nothing is sent while the radar's init flag is set, and the caller
 * sees that case as success. An emitter error comes back as a failed Status with a prefix naming
 * this event.
 */
#include "modules/events_token_update.hpp"

#include "commands/radar/radar_init_flags.hpp"
#include "modules/events_values.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::modules {
namespace {

using nlohmann::json;

// Fields that may be missing pass through value_or_null and floating-point figures through
// finite_or_null, because JSON has no way to write NaN or infinity. A new field needs the same
// choice made for it. The keys are what listeners read, and some differ from the member names:
// holder_count goes out as "holders", top_10_holders_ratio as "top10" and dev_percentage as
// "dev_pct".
json view_record(const cache::TokenData& t) {
  // nlohmann::json makes an object of this list only while each entry is a pair that starts with a
  // string. One entry of another shape would turn the whole record into an array, and the
  // string-keyed write of the timestamp below would then throw.
  json r{{"mint", t.mint},
         {"symbol", value_or_null(t.symbol)},
         {"name", value_or_null(t.name)},
         {"image", value_or_null(t.image)},
         {"twitter", value_or_null(t.twitter)},
         {"telegram", value_or_null(t.telegram)},
         {"website", value_or_null(t.website)},
         {"transaction_count", t.transaction_count},
         {"last_transaction", t.last_transaction},
         {"first_transaction", t.first_transaction},
         {"buy_volume", finite_or_null(t.buy_volume)},
         {"sell_volume", finite_or_null(t.sell_volume)},
         {"total_volume", finite_or_null(t.total_volume)},
         {"current_price", finite_or_null(t.current_price)},
         {"avg_price", finite_or_null(t.avg_price)},
         {"max_price", finite_or_null(t.max_price)},
         {"min_price", finite_or_null(t.min_price)},
         {"price_change_total", finite_or_null(t.price_change_total)},
         {"current_market_cap", finite_or_null(t.current_market_cap)},
         {"max_market_cap", finite_or_null(t.max_market_cap)},
         {"min_market_cap", finite_or_null(t.min_market_cap)},
         {"price_formatted", t.price_formatted},
         {"change24h_formatted", t.change24h_formatted},
         {"volume_formatted", t.volume_formatted},
         {"market_cap_formatted", t.market_cap_formatted},
         {"liquidity_formatted", t.liquidity_formatted},
         {"transactions_formatted", t.transactions_formatted},
         {"age_formatted", t.age_formatted},
         {"last_activity_formatted", t.last_activity_formatted},
         {"buy_sell_ratio", value_or_null(t.buy_sell_ratio)},
         {"behavior_score", value_or_null(t.behavior_score)},
         {"risk_level", value_or_null(t.risk_level)},
         {"bot_activity_ratio", value_or_null(t.bot_activity_ratio)},
         {"top_wallet_ratio", value_or_null(t.top_wallet_ratio)},
         {"comprehensive_score", finite_or_null(t.comprehensive_score)},
         {"explosion_score", finite_or_null(t.explosion_score)},
         {"zone_category", t.zone_category},
         {"frontend_score", finite_or_null(t.frontend_score)},
         {"tx_velocity_per_hour", finite_or_null(t.tx_velocity_per_hour)},
         {"tx_velocity_per_minute", finite_or_null(t.tx_velocity_per_minute)},
         {"volume_ratio", finite_or_null(t.volume_ratio)},
         {"momentum_score", finite_or_null(t.momentum_score)},
         {"freshness_score", finite_or_null(t.freshness_score)},
         {"activity_score", finite_or_null(t.activity_score)},
         {"should_animate", t.should_animate},
         {"priority_level", t.priority_level},
         {"liquidity_usd", value_or_null(t.liquidity_usd)},
         {"sol_usd_price", value_or_null(t.sol_usd_price)},
         {"holders", value_or_null(t.holder_count)},
         {"top10", value_or_null(t.top_10_holders_ratio)},
         {"dev_pct", value_or_null(t.dev_percentage)},
         {"macd_dif", value_or_null(t.macd_dif)},
         {"macd_dea", value_or_null(t.macd_dea)},
         {"macd_histogram", value_or_null(t.macd_histogram)},
         {"macd_signal", value_or_null(t.macd_signal)},
         {"macd_score", value_or_null(t.macd_score)},
         // The radar's rows fill this key with the trade velocity as well.
         {"macd_velocity", finite_or_null(t.tx_velocity_per_minute)},
         {"boll_upper", value_or_null(t.boll_upper)},
         {"boll_middle", value_or_null(t.boll_middle)},
         {"boll_lower", value_or_null(t.boll_lower)},
         {"rsi_value", value_or_null(t.rsi_value)},
         {"obv_value", value_or_null(t.obv_value)},
         {"ma_obv_value", value_or_null(t.ma_obv_value)},
         {"buy_count_1m", value_or_null(t.buy_count_1m)},
         {"sell_count_1m", value_or_null(t.sell_count_1m)},
         {"buy_sell_ratio_1m", value_or_null(t.buy_sell_ratio_1m)},
         {"total_buy_count", value_or_null(t.total_buy_count)},
         {"total_sell_count", value_or_null(t.total_sell_count)},
         {"liquidity_market_cap_ratio", value_or_null(t.liquidity_market_cap_ratio)},
         {"total_buy_sell_ratio", value_or_null(t.total_buy_sell_ratio)},
         {"buy_pressure_pct", value_or_null(t.buy_pressure_pct)}};
  // The moment the record was built, not the time of the token's last trade. Two updates for an
  // unchanged token can therefore differ in this key alone.
  r["timestamp"] = runtime::synced_now_ms();
  return r;
}

}  // namespace

// Both parameters are references and the coroutine frame stores them as such, so the emitter and
// the token must stay alive until the task has finished.
runtime::Task<Status> emit_individual_token_update(const EventEmitter& events, const cache::TokenData& token) {
  // The flag is read once, before the record is built, so raising it later does not hold back an
  // update already past this point. A skipped update is dropped, not queued.
  if (commands::radar::RADAR_INIT_IN_PROGRESS.load()) co_return Status{};
  if (auto sent = emit_payload(events, "individual-token-update", view_record(token)); !sent.ok()) {
    co_return Status::failure("Failed to emit individual token update: " + sent.error());
  }
  co_return Status{};
}

}  // namespace quorvel::modules
