#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache/record_trades.hpp"
#include "cache/scam_detection.hpp"
#include "cache/token_record_fill.hpp"
#include "cache/token_sources.hpp"
#include "cache/trade_figures.hpp"
#include "database/raw_transaction.hpp"
#include "database/record_metadata.hpp"
#include "indicators/indicator_set.hpp"
#include "records/token_data.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::cache {

// The custom configuration key of the MACD periods.
inline constexpr const char* kMacdParametersKey = "macd_parameters";
inline constexpr std::uint32_t kDefaultMacdFast = 30;
inline constexpr std::uint32_t kDefaultMacdSlow = 100;
inline constexpr std::uint32_t kDefaultMacdSignal = 50;
// The candles that the record's indicators are computed over.
inline constexpr std::uint64_t kRecordCandleSeconds = 60;
inline constexpr std::int64_t kRecordCandleFrameMs = static_cast<std::int64_t>(kRecordCandleSeconds) * 1000;

// The indicator periods with the stored MACD periods; each key that is
// missing or not an unsigned integer takes its default.
indicators::IndicatorParams indicator_params_from(const std::optional<nlohmann::json>& macd_record);

// The record of a token from its metadata and stored trades (any order),
// valued at `sol_usd_price` as of `now_ms`, with the scam detection's
// finding in `scam` when given. Does not log.
records::TokenData build_token_data(const database::RecordMetadata& metadata, std::vector<database::RawTransaction> transactions,
                           const indicators::IndicatorParams& params, double sol_usd_price, std::int64_t now_ms,
                           ScamDetectionResult* scam = nullptr);
// The same from trades already in the order the calculation takes them:
// oldest first, and of one millisecond the one stored later first.
records::TokenData build_token_data_in_time_order(const database::RecordMetadata& metadata,
                                         std::span<const database::RawTransaction> in_time_order,
                                         const indicators::IndicatorParams& params, double sol_usd_price,
                                         std::int64_t now_ms, ScamDetectionResult* scam = nullptr);

// The buys and the sells (in any case) among trades, and among those of the
// minute up to `now_ms`.
struct TradeCounts {
  std::int32_t buys = 0;
  std::int32_t sells = 0;
  std::int32_t buys_1m = 0;
  std::int32_t sells_1m = 0;
};
TradeCounts trade_counts_of(std::span<const RecordTrade> trades, std::int64_t now_ms);

// What a record takes from its trades besides its candles: gathered by the
// calculation, or kept as trades come (a window, the running figures).
struct RecordTradeParts {
  TradeFigures figures;
  TradeCounts counts;
  HolderFigures holders;
  ScamDetectionResult scam;
};
// The record's members that follow from its parts: all but the indicators
// and the scores and texts that follow from those.
records::TokenData record_of_parts(const database::RecordMetadata& metadata, const RecordTradeParts& parts,
                          double sol_usd_price);
// The whole record from its parts and its candles (record_candles.hpp).
records::TokenData build_token_data_of_parts(const database::RecordMetadata& metadata, const RecordTradeParts& parts,
                                    std::span<const indicators::Candle> candles, const indicators::IndicatorParams& params,
                                    double sol_usd_price, std::int64_t now_ms);
// The holder figures from the positive holdings, largest first, the most SOL one wallet
// traded (at least 0) and the developer's holding.
HolderFigures holder_figures_of_holdings(std::span<const double> largest_first, double largest_traded,
                                         double dev_held);

// What a record is calculated from besides the token's trades.
struct RecordInputs {
  database::RecordMetadata metadata;
  indicators::IndicatorParams params;
  double sol_usd_price = 0.0;
};
// The mint's metadata row (failing without one), the stored MACD periods and
// the current SOL price.
runtime::Task<runtime::Result<RecordInputs>> read_record_inputs(const TokenStoreReads& pool, std::string mint);
// The mint's stored trades as the pool reads them.
runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> read_stored_trades(const TokenStoreReads& pool,
                                                                               std::string mint);

// The record of the mint from the pool's stored data, the stored MACD
// periods and the current SOL price; not put into the cache.
runtime::Task<runtime::Result<records::TokenData>> calculate_token_data(std::string mint);

// Calculates the record, stores it in the cache and answers it.
runtime::Task<runtime::Result<records::TokenData>> recalculate_cached_token(std::string mint);

}  // namespace quorvel::cache
