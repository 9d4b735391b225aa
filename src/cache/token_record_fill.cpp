/*
 * Fills a token record group by group from figures that were already gathered, without reading
 * anything itself. The groups build on each other: the trade totals set the volumes that the
 * holder figures divide by, and the scores and texts read the totals and the behavior score, so
 * they come last. Where a divisor is not positive, a figure takes a stated fallback or its member
 * is left alone. CandleSeries gathers closed candles with their indicators one at a time and
 * copies them into a record on request.
 */
#include "cache/token_record_fill.hpp"

#include <algorithm>

#include "cache/display_text.hpp"
#include "cache/token_scores.hpp"
#include "indicators/bollinger_series.hpp"
#include "indicators/macd.hpp"

namespace quorvel::cache {
namespace {

constexpr double kTokensPerMarketCapUnit = 1e9;

// Nothing comes out unless both counts are there. With no sells the result is the buys themselves,
// so 7 buys and 0 sells give 7, the same as 7 to 1.
std::optional<double> ratio_or_numerator(std::optional<std::int32_t> numerator, std::optional<std::int32_t> denominator) {
  if (!numerator || !denominator) return std::nullopt;
  if (*denominator <= 0) return static_cast<double>(*numerator);
  return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

// The band of the window that ends the list: the last entry of the list's
// Bollinger series, taken over that window alone.
std::optional<indicators::BollingerBand> band_ending(std::span<const indicators::Candle> candles) {
  // This also keeps last() below within the list, as asking a span for more than it holds is
  // undefined.
  if (candles.size() < indicators::kBollingerPeriod) return std::nullopt;
  // Passing one window instead of the whole list keeps the cost of a new candle the same however
  // long the series grows.
  return indicators::calculate_bollinger_series(candles.last(indicators::kBollingerPeriod))->back();
}

}  // namespace

records::TokenData record_for(const database::RecordMetadata& metadata, double sol_usd_price) {
  records::TokenData t;
  t.mint = metadata.mint;
  t.name = metadata.name;
  t.symbol = metadata.symbol;
  t.image = metadata.image;
  t.twitter = metadata.twitter;
  t.telegram = metadata.telegram;
  t.website = metadata.website;
  t.sol_usd_price = sol_usd_price;
  return t;
}

double market_cap_in_sol(const database::RawTransaction& tx) {
  // A stored figure of 0 or less counts as absent: a price of 0.00000003 then gives a
  // capitalisation of 30.
  return tx.market_cap_sol > 0.0 ? tx.market_cap_sol : tx.price * kTokensPerMarketCapUnit;
}

TradeEnd TradeEnd::of(const database::RawTransaction& tx) {
  return {tx.timestamp, tx.price, market_cap_in_sol(tx), tx.v_sol_in_bonding_curve};
}

TradeEnd TradeEnd::of(const RecordTrade& trade) {
  // The capitalisation is taken as the trade carries it; the fallback to the price is not applied
  // again.
  return {trade.timestamp, trade.price, trade.cap_in_sol, trade.v_sol_in_bonding_curve};
}

void fill_trade_totals(records::TokenData& t, const TradeTotals& totals, double sol_usd_price) {
  t.transaction_count = totals.count;
  // Returning here keeps the average below from dividing by zero and leaves the other members
  // untouched.
  if (totals.count == 0) return;
  t.first_transaction = totals.first.timestamp;
  t.last_transaction = totals.last.timestamp;
  t.current_price = totals.last.price;
  t.current_market_cap = totals.last.cap_in_sol * sol_usd_price;
  t.buy_volume = totals.buy_volume;
  t.sell_volume = totals.sell_volume;
  t.total_volume = t.buy_volume + t.sell_volume;
  // A plain mean over trades, not weighted by their size: prices of 1 and 3 average 2 whatever the
  // amounts were.
  t.avg_price = totals.price_sum / static_cast<double>(totals.count);
  const double first_price = totals.first.price;
  // In percent of the first price: from 0.002 to 0.003 is 50. A first price of 0 gives 0 instead
  // of a division by zero.
  t.price_change_total = first_price > 0.0 ? (t.current_price - first_price) / first_price * 100.0 : 0.0;
  // Left unset, not set to 0, when the last trade has no positive figure; the liquidity ratio is
  // then skipped too.
  if (totals.last.v_sol_in_bonding_curve > 0.0) t.liquidity_usd = totals.last.v_sol_in_bonding_curve * sol_usd_price;
}

void fill_counts(records::TokenData& t, std::int32_t buys, std::int32_t sells, std::int32_t buys_1m, std::int32_t sells_1m) {
  t.total_buy_count = buys;
  t.total_sell_count = sells;
  t.buy_count_1m = buys_1m;
  t.sell_count_1m = sells_1m;
  // Both ratios read the members assigned just above, so the assignments have to come first.
  t.buy_sell_ratio_1m = ratio_or_numerator(t.buy_count_1m, t.sell_count_1m);
  t.total_buy_sell_ratio = ratio_or_numerator(t.total_buy_count, t.total_sell_count);
}

void fill_holder_figures(records::TokenData& t, const database::RecordMetadata& metadata, const HolderFigures& figures) {
  t.holder_count = figures.holders;
  if (figures.all > 0.0) t.top_10_holders_ratio = figures.top_ten / figures.all * 100.0;
  // A fraction, unlike the percentage above it. It needs the total volume, so fill_trade_totals
  // has to run before this.
  if (t.total_volume > 0.0) t.top_wallet_ratio = figures.largest_traded / t.total_volume;
  if (metadata.dev_address && metadata.total_supply && *metadata.total_supply > 0.0) {
    // The sum can fall below zero, hence the clamp. With an initial buy of 50 and a supply of
    // 1000, a dev_held of -20 leaves 30, or 3 percent, while -80 gives 0.
    const double dev_holds = metadata.dev_initial_buy.value_or(0.0) + figures.dev_held;
    t.dev_percentage = std::max(0.0, dev_holds) / *metadata.total_supply * 100.0;
  }
}

void fill_behavior(records::TokenData& t, const ScamDetectionResult& scam) {
  // A suspicion of 30 gives a score of 70, and a coordinated buy score of 40 a ratio of 0.4.
  t.behavior_score = 100.0 - scam.suspicion_score;
  t.bot_activity_ratio = scam.coordinated_buy_score / 100.0;
  t.risk_level = risk_level(*t.behavior_score);
}

void CandleSeries::add(const ClosedCandle& closed) {
  // The candle goes in before the band is taken, because it closes the band's window. Candles must
  // be added oldest first. The RSI and band lists can be shorter than the candle list, so their
  // indexes do not match its own.
  candles_.push_back(closed.candle);
  if (closed.indicators.rsi) rsi_.push_back(*closed.indicators.rsi);
  if (auto band = band_ending(candles_)) bands_.push_back(*band);
  last_ = closed.indicators;
}

void CandleSeries::fill(records::TokenData& t, const ClosedCandle* also) const {
  // With no candle at all the indicator members and lists stay as they were.
  if (candles_.empty() && !also) return;
  const auto& last = also ? also->indicators : last_;
  t.macd_dif = last.macd.macd;
  t.macd_dea = last.macd.signal;
  t.macd_histogram = last.macd.histogram;
  t.macd_signal = std::string(indicators::macd_signal(last.macd));
  t.macd_score = indicators::macd_score(last.macd);
  t.rsi_value = last.rsi;
  t.obv_value = last.obv;
  t.ma_obv_value = last.obv_ma;
  t.candles = candles_;
  t.rsi_history = rsi_;
  t.bollinger_history = bands_;
  // The extra candle goes into the record's copies only. The series itself does not change, so it
  // can be filled again later with another one.
  if (also) {
    t.candles->push_back(also->candle);
    if (also->indicators.rsi) t.rsi_history->push_back(*also->indicators.rsi);
    if (auto band = band_ending(*t.candles)) t.bollinger_history->push_back(*band);
  }
  // Too few candles for one window leave the three band members unset.
  if (t.bollinger_history->empty()) return;
  const indicators::BollingerBand& band = t.bollinger_history->back();
  t.boll_upper = band.upper;
  t.boll_middle = band.middle;
  t.boll_lower = band.lower;
}

void fill_scores_and_texts(records::TokenData& t, std::int64_t now_ms) {
  // A trade stamped later than now_ms counts as 0 minutes old, so neither age can be negative.
  const double lifetime_minutes = static_cast<double>(std::max<std::int64_t>(0, now_ms - t.first_transaction)) / 60'000.0;
  const double idle_minutes = static_cast<double>(std::max<std::int64_t>(0, now_ms - t.last_transaction)) / 60'000.0;
  // A token younger than a minute counts as one minute old.
  t.tx_velocity_per_minute =
      t.transaction_count == 0 ? 0.0 : static_cast<double>(t.transaction_count) / std::max(1.0, lifetime_minutes);
  // Three trades within 30 seconds are 3 per minute, by the floor of one minute, and so 180 per
  // hour.
  t.tx_velocity_per_hour = 60.0 * t.tx_velocity_per_minute;
  // Buys of 3 and sells of 1 give a volume ratio of 3, a buy share of 0.75 and a pressure of 75.
  // Without sells the ratio is the buy volume itself.
  t.volume_ratio = t.sell_volume > 0.0 ? t.buy_volume / t.sell_volume : t.buy_volume;
  if (t.total_volume > 0.0) t.buy_sell_ratio = t.buy_volume / t.total_volume;
  if (t.buy_sell_ratio) t.buy_pressure_pct = 100.0 * *t.buy_sell_ratio;
  if (t.liquidity_usd && t.current_market_cap > 0.0)
    t.liquidity_market_cap_ratio = *t.liquidity_usd / t.current_market_cap * 100.0;

  // The inputs are matched by position, and they must be final by now: the velocity was set above,
  // the behavior score by fill_behavior.
  const auto scores = score_token({t.buy_volume, t.sell_volume, t.tx_velocity_per_minute, t.price_change_total,
                                   lifetime_minutes, idle_minutes, t.behavior_score});
  t.activity_score = scores.activity;
  t.momentum_score = scores.momentum;
  t.freshness_score = scores.freshness;
  t.explosion_score = scores.explosion;
  t.comprehensive_score = scores.comprehensive;
  t.frontend_score = scores.frontend;
  t.zone_category = zone_category(t.comprehensive_score);
  t.priority_level = priority_level(t.comprehensive_score);
  // Tokens traded within the last minute move on the radar.
  t.should_animate = t.transaction_count > 0 && idle_minutes < 1.0;

  t.price_formatted = format_price(t.current_price);
  t.change24h_formatted = format_change(t.price_change_total);
  t.volume_formatted = format_sol_amount(t.total_volume);
  t.market_cap_formatted = format_money(t.current_market_cap);
  // An unset liquidity is formatted as 0, while the member itself stays unset.
  t.liquidity_formatted = format_money(t.liquidity_usd.value_or(0.0));
  t.transactions_formatted = format_transaction_count(t.transaction_count);
  t.age_formatted = format_age(now_ms - t.first_transaction);
  t.last_activity_formatted = format_last_activity(now_ms - t.last_transaction);
}

}  // namespace quorvel::cache
