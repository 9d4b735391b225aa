#include "cache/token_calculation.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "app/log.hpp"
#include "app/state.hpp"
#include "backtesting/orderings.hpp"
#include "cache/candle_tracker.hpp"
#include "cache/display_text.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_scores.hpp"
#include "cache/token_sources.hpp"
#include "indicators/macd.hpp"
#include "strategy/scam_detection.hpp"
#include "utils/text.hpp"

namespace quorvel::cache {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::cache::token_cache"};

constexpr std::int64_t kOneMinuteMs = 60'000;
constexpr double kTokensPerMarketCapUnit = 1e9;

using database::RawTransaction;

std::uint32_t period_or(const nlohmann::json& record, const char* key, std::uint32_t fallback) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_number_unsigned()) return fallback;
  const auto value = it->get<std::uint64_t>();
  return value > 0 && value <= UINT32_MAX ? static_cast<std::uint32_t>(value) : fallback;
}

bool is_buy(const RawTransaction& tx) { return utils::equals_ignoring_ascii_case(tx.tx_type, "buy"); }
bool is_sell(const RawTransaction& tx) { return utils::equals_ignoring_ascii_case(tx.tx_type, "sell"); }

// The trade's market capitalisation in US dollars; from its price when the
// stored figure is not positive.
double market_cap_usd(const RawTransaction& tx, double sol_usd_price) {
  const double in_sol = tx.market_cap_sol > 0.0 ? tx.market_cap_sol : tx.price * kTokensPerMarketCapUnit;
  return in_sol * sol_usd_price;
}

std::optional<double> ratio_or_numerator(std::optional<std::int32_t> numerator, std::optional<std::int32_t> denominator) {
  if (!numerator || !denominator) return std::nullopt;
  if (*denominator <= 0) return static_cast<double>(*numerator);
  return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

void fill_trade_figures(TokenData& t, const std::vector<RawTransaction>& txs, double sol_usd_price) {
  t.transaction_count = static_cast<std::int64_t>(txs.size());
  if (txs.empty()) return;
  t.first_transaction = txs.front().timestamp;
  t.last_transaction = txs.back().timestamp;
  t.current_price = txs.back().price;
  t.current_market_cap = market_cap_usd(txs.back(), sol_usd_price);
  t.min_price = txs.front().price;
  t.max_price = txs.front().price;
  t.min_market_cap = market_cap_usd(txs.front(), sol_usd_price);
  t.max_market_cap = t.min_market_cap;
  double price_sum = 0.0;
  for (const auto& tx : txs) {
    (is_buy(tx) ? t.buy_volume : t.sell_volume) += tx.sol_amount;
    price_sum += tx.price;
    t.min_price = std::min(t.min_price, tx.price);
    t.max_price = std::max(t.max_price, tx.price);
    const double cap = market_cap_usd(tx, sol_usd_price);
    t.min_market_cap = std::min(t.min_market_cap, cap);
    t.max_market_cap = std::max(t.max_market_cap, cap);
  }
  t.total_volume = t.buy_volume + t.sell_volume;
  t.avg_price = price_sum / static_cast<double>(txs.size());
  const double first_price = txs.front().price;
  t.price_change_total = first_price > 0.0 ? (t.current_price - first_price) / first_price * 100.0 : 0.0;
  if (txs.back().v_sol_in_bonding_curve > 0.0) t.liquidity_usd = txs.back().v_sol_in_bonding_curve * sol_usd_price;
}

void fill_counts(TokenData& t, const std::vector<RawTransaction>& txs, std::int64_t now_ms) {
  std::int32_t buys = 0, sells = 0, buys_1m = 0, sells_1m = 0;
  for (const auto& tx : txs) {
    const bool buy = is_buy(tx);
    const bool sell = is_sell(tx);
    buys += buy;
    sells += sell;
    if (now_ms - tx.timestamp <= kOneMinuteMs) {
      buys_1m += buy;
      sells_1m += sell;
    }
  }
  t.total_buy_count = buys;
  t.total_sell_count = sells;
  t.buy_count_1m = buys_1m;
  t.sell_count_1m = sells_1m;
  t.buy_sell_ratio_1m = ratio_or_numerator(t.buy_count_1m, t.sell_count_1m);
  t.total_buy_sell_ratio = ratio_or_numerator(t.total_buy_count, t.total_sell_count);
}

// Holdings are the tokens each wallet bought minus those it sold; the
// developer also holds the initial buy of the creation.
void fill_holders(TokenData& t, const database::TokenMetadata& metadata, const std::vector<RawTransaction>& txs) {
  std::unordered_map<std::string, double> held;
  std::unordered_map<std::string, double> traded_sol;
  for (const auto& tx : txs) {
    const double sign = is_buy(tx) ? 1.0 : (is_sell(tx) ? -1.0 : 0.0);
    held[tx.trader_public_key] += sign * tx.token_amount;
    traded_sol[tx.trader_public_key] += tx.sol_amount;
  }
  std::vector<double> holdings;
  for (const auto& [wallet, amount] : held)
    if (amount > 0.0) holdings.push_back(amount);
  std::stable_sort(holdings.begin(), holdings.end(), backtesting::balances_descending);
  double all = 0.0, top = 0.0;
  for (std::size_t i = 0; i < holdings.size(); ++i) {
    all += holdings[i];
    if (i < 10) top += holdings[i];
  }
  t.holder_count = static_cast<std::int32_t>(holdings.size());
  if (all > 0.0) t.top_10_holders_ratio = top / all * 100.0;
  double largest = 0.0;
  for (const auto& [wallet, sol] : traded_sol) largest = std::max(largest, sol);
  if (t.total_volume > 0.0) t.top_wallet_ratio = largest / t.total_volume;
  if (metadata.dev_address && metadata.total_supply && *metadata.total_supply > 0.0) {
    const auto dev = held.find(*metadata.dev_address);
    const double dev_holds = metadata.dev_initial_buy.value_or(0.0) + (dev == held.end() ? 0.0 : dev->second);
    t.dev_percentage = std::max(0.0, dev_holds) / *metadata.total_supply * 100.0;
  }
}

strategy::ScamDetectionResult fill_behavior(TokenData& t, const std::vector<RawTransaction>& txs) {
  std::vector<strategy::ScamCheckTransaction> checked;
  checked.reserve(txs.size());
  for (const auto& tx : txs)
    checked.push_back({tx.trader_public_key, tx.tx_type, tx.token_amount, tx.timestamp, tx.sol_amount});
  const auto scam = strategy::detect_scam_patterns(checked);
  t.behavior_score = 100.0 - scam.suspicion_score;
  t.bot_activity_ratio = scam.coordinated_buy_score / 100.0;
  t.risk_level = risk_level(*t.behavior_score);
  return scam;
}

void fill_indicators(TokenData& t, const std::vector<RawTransaction>& txs, const indicators::IndicatorParams& params,
                     std::int64_t now_ms) {
  CandleTracker tracker(kRecordCandleSeconds, params);
  for (const auto* tx : database::filter_buy_sell_transactions(txs)) tracker.add({tx->price, tx->sol_amount, tx->timestamp, {}});
  const auto closed = tracker.take_closed(now_ms);
  if (closed.empty()) return;
  std::vector<Candle> candles;
  std::vector<double> rsi;
  std::vector<indicators::BollingerBand> bands;
  for (const auto& c : closed) {
    candles.push_back(c.candle);
    if (c.indicators.rsi) rsi.push_back(*c.indicators.rsi);
    if (c.indicators.bollinger) bands.push_back(*c.indicators.bollinger);
  }
  const auto& last = closed.back().indicators;
  t.macd_dif = last.macd.macd;
  t.macd_dea = last.macd.signal;
  t.macd_histogram = last.macd.histogram;
  t.macd_signal = std::string(indicators::macd_signal(last.macd));
  t.macd_score = indicators::macd_score(last.macd);
  if (last.bollinger) {
    t.boll_upper = last.bollinger->upper;
    t.boll_middle = last.bollinger->middle;
    t.boll_lower = last.bollinger->lower;
  }
  t.rsi_value = last.rsi;
  t.obv_value = last.obv;
  t.ma_obv_value = last.obv_ma;
  t.candles = std::move(candles);
  t.rsi_history = std::move(rsi);
  t.bollinger_history = std::move(bands);
}

void fill_scores_and_texts(TokenData& t, std::int64_t now_ms) {
  const double lifetime_minutes = static_cast<double>(std::max<std::int64_t>(0, now_ms - t.first_transaction)) / 60'000.0;
  const double idle_minutes = static_cast<double>(std::max<std::int64_t>(0, now_ms - t.last_transaction)) / 60'000.0;
  // A token younger than a minute counts as one minute old.
  t.tx_velocity_per_minute =
      t.transaction_count == 0 ? 0.0 : static_cast<double>(t.transaction_count) / std::max(1.0, lifetime_minutes);
  t.tx_velocity_per_hour = 60.0 * t.tx_velocity_per_minute;
  t.volume_ratio = t.sell_volume > 0.0 ? t.buy_volume / t.sell_volume : t.buy_volume;
  if (t.total_volume > 0.0) t.buy_sell_ratio = t.buy_volume / t.total_volume;
  if (t.buy_sell_ratio) t.buy_pressure_pct = 100.0 * *t.buy_sell_ratio;
  if (t.liquidity_usd && t.current_market_cap > 0.0)
    t.liquidity_market_cap_ratio = *t.liquidity_usd / t.current_market_cap * 100.0;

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
  t.volume_formatted = format_money(t.total_volume);
  t.market_cap_formatted = format_money(t.current_market_cap);
  t.liquidity_formatted = format_money(t.liquidity_usd.value_or(0.0));
  t.transactions_formatted = format_transaction_count(t.transaction_count);
  t.age_formatted = format_age(now_ms - t.first_transaction);
  t.last_activity_formatted = format_last_activity(now_ms - t.last_transaction);
}

}  // namespace

indicators::IndicatorParams indicator_params_from(const std::optional<nlohmann::json>& macd_record) {
  indicators::IndicatorParams params;
  const nlohmann::json record = macd_record && macd_record->is_object() ? *macd_record : nlohmann::json::object();
  params.macd_fast_period = period_or(record, "fast_period", kDefaultMacdFast);
  params.macd_slow_period = period_or(record, "slow_period", kDefaultMacdSlow);
  params.macd_signal_period = period_or(record, "signal_period", kDefaultMacdSignal);
  return params;
}

TokenData build_token_data(const database::TokenMetadata& metadata, std::vector<RawTransaction> transactions,
                           const indicators::IndicatorParams& params, double sol_usd_price, std::int64_t now_ms,
                           strategy::ScamDetectionResult* scam) {
  std::stable_sort(transactions.begin(), transactions.end(), backtesting::transactions_by_time);
  TokenData t;
  t.mint = metadata.mint;
  t.name = metadata.name;
  t.symbol = metadata.symbol;
  t.image = metadata.image;
  t.twitter = metadata.twitter;
  t.telegram = metadata.telegram;
  t.website = metadata.website;
  t.sol_usd_price = sol_usd_price;
  fill_trade_figures(t, transactions, sol_usd_price);
  fill_counts(t, transactions, now_ms);
  fill_holders(t, metadata, transactions);
  const auto detected = fill_behavior(t, transactions);
  if (scam) *scam = detected;
  fill_indicators(t, transactions, params, now_ms);
  fill_scores_and_texts(t, now_ms);
  return t;
}

runtime::Task<Result<TokenData>> calculate_token_data(std::string mint) {
  const auto pool = pool_token_store_reads();
  if (!pool) co_return Result<TokenData>::failure("Database pool not available");
  auto metadata = co_await pool->get_token_metadata(mint);
  if (!metadata.ok()) co_return Result<TokenData>::failure("Failed to fetch token metadata: " + metadata.error());
  if (!metadata.value()) co_return Result<TokenData>::failure("Token metadata not found");
  auto transactions = co_await pool->get_transactions_by_mint(mint);
  if (!transactions.ok())
    co_return Result<TokenData>::failure("Failed to fetch transactions: " + transactions.error());
  // A stored record that cannot be read leaves the default periods.
  auto macd_record = co_await pool->get_custom_config(kMacdParametersKey);
  const auto params = indicator_params_from(macd_record.ok() ? macd_record.value() : std::nullopt);
  const double sol_usd_price = co_await current_sol_usd_price();
  strategy::ScamDetectionResult scam;
  TokenData token = build_token_data(*metadata.value(), std::move(transactions.value()), params, sol_usd_price,
                                     app::synced_now_ms(), &scam);
  strategy::log_scam_detection(kLog, mint, scam);
  co_return token;
}

runtime::Task<Result<TokenData>> recalculate_cached_token(std::string mint) {
  auto token = co_await calculate_token_data(mint);
  if (!token.ok()) co_return Result<TokenData>::failure("Token calculation failed: " + token.error());
  co_await insert_cached_token(mint, token.value());
  co_return token;
}

}  // namespace quorvel::cache
