/*
 * Works out a token's record from its stored trades, its metadata, the MACD periods and the SOL
 * price. The coroutines at the end read those inputs, failing early when the pool, the metadata or
 * the trades cannot be had, and pass them to plain functions. There the trades are sorted, their
 * wallets numbered, and holdings and SOL traded summed per wallet number. Figures, counts,
 * holders, scam finding and candles then meet in build_token_data_of_parts, which a caller with
 * ready-made parts can enter directly. The time comes in as now_ms, so one calculation measures
 * its ages from a single instant.
 */
#include "cache/token_calculation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "cache/record_candles.hpp"
#include "cache/scam_detection.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_record_fill.hpp"
#include "cache/token_sources.hpp"
#include "database/transaction_orderings.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/text_ids.hpp"

namespace quorvel::cache {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::cache::token_cache"};

using database::RawTransaction;

// Falls back for a missing key, a value of another type, zero and anything above UINT32_MAX. The
// range is checked on the 64-bit value before the cast, since 4294967297 would otherwise wrap to a
// period of 1. A negative number or 12.5 is not unsigned to the JSON library and falls back too.
std::uint32_t period_or(const nlohmann::json& record, const char* key, std::uint32_t fallback) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_number_unsigned()) return fallback;
  const auto value = it->get<std::uint64_t>();
  return value > 0 && value <= UINT32_MAX ? static_cast<std::uint32_t>(value) : fallback;
}

void fill_trade_figures(records::TokenData& t, const TradeFigures& figures, double sol_usd_price) {
  fill_trade_totals(t, figures.totals, sol_usd_price);
  // Without trades there is no lowest or highest price, so these four members stay as record_for
  // left them.
  if (figures.totals.count == 0) return;
  t.min_price = figures.min_price;
  t.max_price = figures.max_price;
  t.min_market_cap = figures.min_market_cap;
  t.max_market_cap = figures.max_market_cap;
}

// A token's trades in the calculation's order (oldest first, and of one
// millisecond the one stored later first), their wallets numbered below
// `wallets`, with the developer's wallet's number when it has one.
struct RecordTradeRows {
  // Only a view: the trades must outlive this struct and stay in place while it is used.
  std::span<const RecordTrade> in_time_order;
  std::size_t wallets = 0;
  std::optional<std::uint32_t> dev;
};

// The holder figures from each wallet's holding and SOL traded, by number.
HolderFigures holder_figures_of(std::span<const double> held, std::span<const double> traded_sol,
                                std::optional<std::uint32_t> dev) {
  // A number that stands for no trade holds nothing and traded nothing, so
  // it adds to none of these.
  std::vector<double> holdings;
  // A wallet that bought 100 and sold 100 ends at 0 and is no holder; one that sold more than it
  // bought in these trades is negative and is left out as well.
  for (const double amount : held)
    if (amount > 0.0) holdings.push_back(amount);
  // Positive ones only: a plain sort puts them in the order of their values,
  // and equal ones add up alike in either order.
  std::sort(holdings.begin(), holdings.end(), std::greater<double>());
  double largest_traded = 0.0;
  for (const double sol : traded_sol) largest_traded = std::max(largest_traded, sol);
  // The developer's figure is read from `held`, not from `holdings`, so it can be zero or negative
  // here; fill_holder_figures adds the initial buy before it clamps. The number must be below
  // held.size().
  return holder_figures_of_holdings(holdings, largest_traded, dev ? held[*dev] : 0.0);
}

ScamDetectionResult scam_of(const RecordTradeRows& rows) {
  std::vector<cache::ScamLeg> legs;
  legs.reserve(rows.in_time_order.size());
  for (const auto& trade : rows.in_time_order)
    if (trade.is(RecordTrade::kLeg)) legs.push_back(trade.leg());
  // The legs keep the time order of the rows, while the wallet count stays that of all the rows,
  // legs or not.
  return cache::detect_scam_patterns(legs, rows.wallets);
}

records::TokenData build_token_data_of_rows(const database::RecordMetadata& metadata, const RecordTradeRows& rows,
                                   const indicators::IndicatorParams& params, double sol_usd_price,
                                   std::int64_t now_ms, ScamDetectionResult* scam) {
  // Both lists are indexed by wallet number, so a trade numbered at or above rows.wallets would
  // write past their end.
  std::vector<double> held(rows.wallets, 0.0);
  std::vector<double> traded_sol(rows.wallets, 0.0);
  for (const auto& trade : rows.in_time_order) {
    held[trade.wallet] += trade.held_change();
    // Added whatever the side of the trade: a wallet with one buy of 2 SOL and one sale of 3 has
    // traded 5.
    traded_sol[trade.wallet] += trade.sol_amount;
  }
  const std::vector<indicators::Candle> candles = record_candles(rows.in_time_order);
  // The four results must stand in the order of the struct's fields, as they are matched by
  // position.
  const RecordTradeParts parts{trade_figures_of(rows.in_time_order, sol_usd_price),
                               trade_counts_of(rows.in_time_order, now_ms),
                               holder_figures_of(held, traded_sol, rows.dev), scam_of(rows)};
  // Copied rather than moved, because the record's behavior members are still to be filled from
  // the same finding.
  if (scam) *scam = parts.scam;
  return build_token_data_of_parts(metadata, parts, candles, params, sol_usd_price, now_ms);
}

}  // namespace

indicators::IndicatorParams indicator_params_from(const std::optional<nlohmann::json>& macd_record) {
  indicators::IndicatorParams params;
  // An absent record and one that is not a JSON object both become an empty object, so the lookups
  // below need no special case. Each period falls back by itself: a record with only a fast_period
  // of 12 gives 12, 100 and 50.
  const nlohmann::json record = macd_record && macd_record->is_object() ? *macd_record : nlohmann::json::object();
  params.macd_fast_period = period_or(record, "fast_period", kDefaultMacdFast);
  params.macd_slow_period = period_or(record, "slow_period", kDefaultMacdSlow);
  params.macd_signal_period = period_or(record, "signal_period", kDefaultMacdSignal);
  return params;
}

records::TokenData build_token_data(const database::RecordMetadata& metadata, std::vector<RawTransaction> transactions,
                           const indicators::IndicatorParams& params, double sol_usd_price, std::int64_t now_ms,
                           ScamDetectionResult* scam) {
  // The list was taken by value, so sorting it leaves the caller's own untouched. The sort is
  // stable: trades that compare equal keep the order they were given in.
  std::stable_sort(transactions.begin(), transactions.end(), database::transactions_by_time);
  return build_token_data_in_time_order(metadata, transactions, params, sol_usd_price, now_ms, scam);
}

records::TokenData build_token_data_in_time_order(const database::RecordMetadata& metadata,
                                         std::span<const RawTransaction> transactions,
                                         const indicators::IndicatorParams& params, double sol_usd_price,
                                         std::int64_t now_ms, ScamDetectionResult* scam) {
  // Wallets numbered in the order first seen.
  utils::TextIds wallets(transactions.size());
  std::vector<RecordTrade> trades;
  trades.reserve(transactions.size());
  for (const auto& tx : transactions) trades.push_back(RecordTrade::of(tx, wallets.of(tx.trader_public_key)));
  // The wallet count is read after the loop, when each wallet has its number. The rows view
  // `trades`, which must not grow from here on.
  RecordTradeRows rows{trades, wallets.size(), std::nullopt};
  // A developer whose wallet is not among the trades gets no number, and the holding from trades
  // then counts as 0.
  if (metadata.dev_address) rows.dev = wallets.find(*metadata.dev_address);
  return build_token_data_of_rows(metadata, rows, params, sol_usd_price, now_ms, scam);
}

TradeCounts trade_counts_of(std::span<const RecordTrade> trades, std::int64_t now_ms) {
  TradeCounts counts;
  for (const auto& trade : trades) {
    const bool buy = trade.is(RecordTrade::kBuy);
    const bool sell = trade.is(RecordTrade::kSell);
    // A bool adds 0 or 1, so a trade flagged as neither buy nor sell changes no count.
    counts.buys += buy;
    counts.sells += sell;
    // The limit is inclusive: at a now_ms of 100000 a trade of 40000 counts and one of 39999 does
    // not. A trade stamped later than now_ms gives a negative age and counts too.
    if (now_ms - trade.timestamp <= kOneMinuteMs) {
      counts.buys_1m += buy;
      counts.sells_1m += sell;
    }
  }
  return counts;
}

HolderFigures holder_figures_of_holdings(std::span<const double> largest_first, double largest_traded,
                                         double dev_held) {
  HolderFigures figures;
  // The caller must have sorted the holdings and dropped those not positive, as neither is checked
  // here: the first ten are taken as the largest and the list's length as the number of holders.
  // Twelve holdings of 5 give 60 in all and 50 for the top ten.
  for (std::size_t i = 0; i < largest_first.size(); ++i) {
    figures.all += largest_first[i];
    if (i < 10) figures.top_ten += largest_first[i];
  }
  figures.holders = static_cast<std::int32_t>(largest_first.size());
  figures.largest_traded = largest_traded;
  figures.dev_held = dev_held;
  return figures;
}

records::TokenData record_of_parts(const database::RecordMetadata& metadata, const RecordTradeParts& parts,
                          double sol_usd_price) {
  records::TokenData t = record_for(metadata, sol_usd_price);
  // This goes before the holder figures, which divide by the total volume it sets.
  fill_trade_figures(t, parts.figures, sol_usd_price);
  const TradeCounts& counts = parts.counts;
  fill_counts(t, counts.buys, counts.sells, counts.buys_1m, counts.sells_1m);
  fill_holder_figures(t, metadata, parts.holders);
  fill_behavior(t, parts.scam);
  return t;
}

records::TokenData build_token_data_of_parts(const database::RecordMetadata& metadata, const RecordTradeParts& parts,
                                    std::span<const indicators::Candle> candles, const indicators::IndicatorParams& params,
                                    double sol_usd_price, std::int64_t now_ms) {
  records::TokenData t = record_of_parts(metadata, parts, sol_usd_price);
  fill_record_indicators(t, candles, params, now_ms);
  // Last, because the scores and texts read the volumes, trade times, liquidity and behavior score
  // that record_of_parts has set.
  fill_scores_and_texts(t, now_ms);
  return t;
}

// The pool is taken by reference and used across suspensions, so the caller has to keep it alive
// until this task is done.
runtime::Task<runtime::Result<RecordInputs>> read_record_inputs(const TokenStoreReads& pool, std::string mint) {
  // Both mostly answered from memory, so one after the other: awaiting them
  // together would cost two tasks for two lookups.
  auto metadata = co_await pool.get_record_metadata(mint);
  if (!metadata.ok()) co_return runtime::Result<RecordInputs>::failure("Failed to fetch token metadata: " + metadata.error());
  // A read that worked but found no row fails as well, with its own message, so callers can rely
  // on having metadata.
  if (!metadata.value()) co_return runtime::Result<RecordInputs>::failure("Token metadata not found");
  auto macd_record = co_await pool.get_custom_config(kMacdParametersKey);
  // A stored record that cannot be read leaves the default periods.
  RecordInputs inputs{std::move(*metadata.value()),
                      indicator_params_from(macd_record.ok() ? macd_record.value() : std::nullopt), 0.0};
  inputs.sol_usd_price = co_await current_sol_usd_price();
  co_return inputs;
}

runtime::Task<runtime::Result<std::vector<RawTransaction>>> read_stored_trades(const TokenStoreReads& pool, std::string mint) {
  auto transactions = co_await pool.get_transactions_by_mint(std::move(mint));
  if (!transactions.ok())
    co_return runtime::Result<std::vector<RawTransaction>>::failure("Failed to fetch transactions: " + transactions.error());
  // The trades are handed on in the order the pool gave them; build_token_data does the sorting.
  co_return std::move(transactions.value());
}

runtime::Task<runtime::Result<records::TokenData>> calculate_token_data(std::string mint) {
  // Held in this coroutine for its whole run, as both reads below borrow it.
  const auto pool = pool_token_store_reads();
  if (!pool) co_return runtime::Result<records::TokenData>::failure("Database pool not available");
  // Read before the trades, so that a mint without metadata fails without the cost of fetching
  // them.
  auto inputs = co_await read_record_inputs(*pool, mint);
  if (!inputs.ok()) co_return runtime::Result<records::TokenData>::failure(inputs.error());
  auto transactions = co_await read_stored_trades(*pool, mint);
  if (!transactions.ok()) co_return runtime::Result<records::TokenData>::failure(transactions.error());
  ScamDetectionResult scam;
  // The clock is read here, after the awaits, so the time spent reading does not make the record's
  // ages stale. The trades are moved in, as nothing below needs them.
  records::TokenData token = build_token_data(inputs.value().metadata, std::move(transactions.value()), inputs.value().params,
                                     inputs.value().sol_usd_price, runtime::synced_now_ms(), &scam);
  cache::log_scam_detection(kLog, mint, scam);
  co_return token;
}

runtime::Task<runtime::Result<records::TokenData>> recalculate_cached_token(std::string mint) {
  auto token = co_await calculate_token_data(mint);
  if (!token.ok()) co_return runtime::Result<records::TokenData>::failure("Token calculation failed: " + token.error());
  // Reached only with a finished record: a failed calculation returns above and leaves the cache
  // as it was. The mint is copied into the calculation because it is needed again here.
  co_await insert_cached_token(mint, token.value());
  co_return token;
}

}  // namespace quorvel::cache
