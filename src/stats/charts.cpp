/*
 * Turns a token's transactions into chart data: candles with RSI in chart_data, single price
 * points in live_chart_data, both with the same summary figures. Summary prices, volume and the
 * buy and sell counts rest on what database::filter_buy_sell_transactions keeps. Transactions must
 * come oldest first, since the last one is taken as the newest. The current time is an argument,
 * so no clock is read here. The record forms tie members to JSON names, and the write_json
 * overloads write through them.
 */
#include "stats/charts.hpp"

#include <algorithm>
#include <cmath>

#include "log/log.hpp"
#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::stats {

namespace json = utils::json;
using database::RawTransaction;

namespace {

const logging::Logger kLog{"quorvel_v2_lib::charts"};

constexpr std::size_t kRsiPeriod = 14;
constexpr std::int64_t kMsPerHour = 3'600'000;
constexpr std::int64_t kMsPerDay = 86'400'000;

// Built once, on the first call, and shared from then on; initialising a local static is
// thread-safe. The strings are the JSON names, so renaming a C++ member leaves the output
// unchanged. The other forms work alike.
const auto& stats_form() {
  using S = TokenStats;
  static const auto form = json::record<S>("TokenStats",
                                           json::required("current_price", &S::current_price),
                                           json::required("market_cap", &S::market_cap),
                                           json::required("price_change_1h", &S::price_change_1h),
                                           json::required("price_change_total", &S::price_change_total),
                                           json::required("volume_24h", &S::volume_24h),
                                           json::required("total_transactions", &S::total_transactions),
                                           json::required("buy_count", &S::buy_count),
                                           json::required("sell_count", &S::sell_count));
  return form;
}

const auto& point_form() {
  using P = PricePoint;
  static const auto form = json::record<P>("PricePoint",
                                           json::required("timestamp", &P::timestamp),
                                           json::required("price", &P::price),
                                           json::required("volume", &P::volume));
  return form;
}

const auto& chart_form() {
  using C = ChartData;
  static const auto form = json::record<C>("ChartData",
                                           json::required("mint", &C::mint),
                                           json::required("timeframe", &C::timeframe),
                                           json::required("data", &C::data),
                                           json::required("stats", &C::stats));
  return form;
}

const auto& live_chart_form() {
  using C = LiveChartData;
  static const auto form = json::record<C>("LiveChartData",
                                           json::required("mint", &C::mint),
                                           json::required("data", &C::data),
                                           json::required("stats", &C::stats));
  return form;
}

}  // namespace

// Percent change from the oldest trade in the window to the newest trade: prices 2.0 and 2.5 give
// 0.5 / 2.0 * 100 = 25. Null when there are fewer than two trades in total or none in the window.
// A single trade in the window is compared with itself and gives 0.
std::optional<double> price_change_over_hours(const std::vector<RawTransaction>& transactions, std::int64_t hours,
                                              std::int64_t now_ms) {
  const std::vector<const RawTransaction*> trades = database::filter_buy_sell_transactions(transactions);
  if (trades.size() < 2) return std::nullopt;
  const std::int64_t cutoff = now_ms - hours * kMsPerHour;
  const double last = trades.back()->price;
  // The first match is the oldest one in the window only because trades are in time order. A trade
  // exactly at the cutoff counts.
  const auto first = std::find_if(trades.begin(), trades.end(),
                                  [&](const RawTransaction* tx) { return tx->timestamp_ms >= cutoff; });
  if (first == trades.end()) return std::nullopt;
  return (last - (*first)->price) / (*first)->price * 100.0;
}

TokenStats compute_token_stats(const std::vector<RawTransaction>& transactions, std::int64_t now_ms) {
  TokenStats s;
  const std::vector<const RawTransaction*> trades = database::filter_buy_sell_transactions(transactions);
  if (!trades.empty()) {
    s.current_price = trades.back()->price;
    s.market_cap = trades.back()->market_cap_sol;
  }
  // A 0.0 can mean an unchanged price or too few trades; the result does not tell them apart.
  s.price_change_1h = price_change_over_hours(transactions, 1, now_ms).value_or(0.0);
  // Covers the last 24 hours and not the whole history, despite the member's name.
  s.price_change_total = price_change_over_hours(transactions, 24, now_ms).value_or(0.0);
  const std::int64_t day_ago = now_ms - kMsPerDay;
  for (const RawTransaction* tx : trades) {
    if (tx->timestamp_ms >= day_ago) s.volume_24h += std::abs(tx->sol_amount);
    // Whatever is not "buy" counts as a sell, which relies on the filter. Unlike the volume, these
    // counts have no time limit.
    if (tx->tx_type == "buy") {
      ++s.buy_count;
    } else {
      ++s.sell_count;
    }
  }
  // Counts the unfiltered input, so it can exceed buy_count plus sell_count.
  s.total_transactions = static_cast<std::int64_t>(transactions.size());
  return s;
}

// Plain means of the gains and losses of the 14 changes, no smoothing.
void fill_chart_rsi(std::vector<cache::ChartCandle>& candles) {
  // Fourteen changes need fifteen closes, so the first value lands on index 14, from the changes
  // at 1 to 14 and the close at 0. Earlier candles are left as they are.
  for (std::size_t i = kRsiPeriod; i < candles.size(); ++i) {
    double gains = 0.0;
    double losses = 0.0;
    for (std::size_t k = i + 1 - kRsiPeriod; k <= i; ++k) {
      const double change = candles[k].close - candles[k - 1].close;
      if (change > 0.0) {
        gains += change;
      } else {
        losses -= change;
      }
    }
    const double avg_gain = gains / kRsiPeriod;
    const double avg_loss = losses / kRsiPeriod;
    // Average gain 0.3 and loss 0.1 give a ratio of 3 and 100 - 100 / 4 = 75. Without losses the
    // division is avoided and the value is 100, even if the price never moved.
    candles[i].rsi_value = avg_loss == 0.0 ? 100.0 : 100.0 - 100.0 / (1.0 + avg_gain / avg_loss);
  }
}

ChartData chart_data(std::string mint, std::string_view requested_timeframe, std::uint64_t timeframe_seconds,
                     const std::vector<RawTransaction>& transactions, std::optional<std::uint64_t> limit,
                     std::int64_t now_ms) {
  ChartData chart;
  chart.mint = std::move(mint);
  chart.data = cache::build_candles(transactions, timeframe_seconds);
  kLog.info("📊 [get_chart_data] Requested timeframe: {}, Parsed: {}s, Candles: {}", requested_timeframe,
            timeframe_seconds, chart.data.size());
  // Also keeps the unsigned subtraction in the log line from wrapping. With exactly 14 candles no
  // value is filled and the log reports 0.
  if (chart.data.size() >= kRsiPeriod) {
    fill_chart_rsi(chart.data);
    kLog.info("📊 [get_chart_data] Calculated RSI for {} candles (first {} are null)", chart.data.size() - kRsiPeriod,
              kRsiPeriod);
  }
  // Trims from the front after the RSI is filled, so the kept candles retain values worked out
  // from dropped ones: 100 candles with limit 20 lose the first 80. A limit of 0 empties the list.
  if (limit && *limit < chart.data.size()) {
    chart.data.erase(chart.data.begin(), chart.data.end() - static_cast<std::ptrdiff_t>(*limit));
  }
  // Uses all transactions, so the limit does not affect the stats.
  chart.stats = compute_token_stats(transactions, now_ms);
  // Reports the parsed length, such as "300s", and not the text that was requested.
  chart.timeframe = std::to_string(timeframe_seconds) + "s";
  return chart;
}

LiveChartData live_chart_data(std::string mint, const std::vector<RawTransaction>& transactions,
                              std::int64_t now_ms) {
  LiveChartData chart;
  chart.mint = std::move(mint);
  const std::vector<const RawTransaction*> trades = database::filter_buy_sell_transactions(transactions);
  chart.data.reserve(trades.size());
  // Walks backwards, so the newest trade comes first, the reverse of the input order.
  for (auto tx = trades.rbegin(); tx != trades.rend(); ++tx) {
    chart.data.push_back({(*tx)->timestamp_ms, (*tx)->price, std::abs((*tx)->sol_amount)});
  }
  chart.stats = compute_token_stats(transactions, now_ms);
  return chart;
}

void write_json(json::Writer& w, const TokenStats& stats) { stats_form().write(w, stats); }
void write_json(json::Writer& w, const PricePoint& point) { point_form().write(w, point); }
void write_json(json::Writer& w, const ChartData& chart) { chart_form().write(w, chart); }
void write_json(json::Writer& w, const LiveChartData& chart) { live_chart_form().write(w, chart); }

std::string ChartData::to_json() const { return json::to_text(*this); }
std::string LiveChartData::to_json() const { return json::to_text(*this); }

}  // namespace quorvel::stats
