#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "database/sql.hpp"
#include "database/token_cache_reads.hpp"
#include "log/log.hpp"
#include "utils/precision.hpp"

// Closed trades stored before the final-result columns existed get them
// filled once; later openings find nothing left to fill.
namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

constexpr double kChangeLimitPct = 1000.0;

struct ClosedTrade {
  std::string id;
  double buy_price = 0;
  std::optional<double> sell_price;
  double amount_sol = 0;
  std::optional<double> max_change_pct;
  std::optional<double> change_pct;
  std::optional<std::string> image;
  std::string mint;
};

constexpr const char* kSelectUnfilled =
    "SELECT id, buy_price, sell_price, amount_sol, max_change_pct, change_pct, image, mint FROM trades "
    "WHERE status = 'closed' AND (final_change_pct IS NULL OR final_pnl IS NULL)";

constexpr const char* kFillFinalValues = R"(UPDATE trades SET
    final_change_pct = ?1,
    final_pnl = ?2,
    final_max_change_pct = ?3,
    max_change_pct = CASE WHEN max_change_pct IS NULL OR max_change_pct < ?3 THEN ?3 ELSE max_change_pct END,
    token_image_url = ?4,
    comprehensive_score_at_sell = ?5,
    macd_signal_at_sell = ?6,
    close_reason = CASE WHEN close_reason IS NULL OR trim(close_reason) = '' THEN 'Take Profit Completed'
                   ELSE close_reason END
  WHERE id = ?7)";

// A row that does not read is left as it is: one bad trade must not keep the
// database from opening.
runtime::Result<std::vector<ClosedTrade>> unfilled_closed_trades(SQLite::Database& db) {
  return sql::guard([&]() -> runtime::Result<std::vector<ClosedTrade>> {
    std::vector<ClosedTrade> trades;
    SQLite::Statement query(db, kSelectUnfilled);
    while (query.executeStep()) {
      sql::RowReader row(query);
      ClosedTrade trade{row.text(0),          row.real(1),          row.optional_real(2),
                        row.real(3),          row.optional_real(4), row.optional_real(5),
                        row.optional_text(6), row.text(7)};
      if (!row.ok()) {
        kLog.warn("⚠️ [BACKFILL] Skipping closed trade {}: {}", query.getColumn(0).getString(), row.error().message);
        continue;
      }
      trades.push_back(std::move(trade));
    }
    return trades;
  });
}

// The stored highest change counts only when it is plausible; the result is
// never below the final change and never beyond the limit.
double final_max_change(double final_change, std::optional<double> stored) {
  const double m = stored && std::isfinite(*stored) && std::abs(*stored) <= kChangeLimitPct ? *stored : 0.0;
  const double x = std::max(final_change, m);
  return std::abs(x) > kChangeLimitPct ? final_change : x;
}

// Without a buy price to measure from (or past the decimal range) the change
// stored at the close stands, rather than a made-up 0 %.
double final_change(const ClosedTrade& trade) {
  const bool no_buy_price = utils::Decimal::from_double(trade.buy_price).value_or(utils::Decimal()).is_zero();
  const auto computed = utils::precise_pnl_pct(trade.buy_price, *trade.sell_price);
  if (no_buy_price || !computed.ok()) return trade.change_pct.value_or(0.0);
  return *computed;
}

void fill_final_values(SQLite::Database& db, const ClosedTrade& trade) {
  const double change = final_change(trade);
  const double pnl = utils::precise_pnl_sol(*trade.sell_price, trade.buy_price, trade.amount_sol).value_or(0.0);
  const CachedScores scores = cached_token_scores(trade.mint);
  (void)sql::guard([&] {
    SQLite::Statement update(db, kFillFinalValues);
    update.bind(1, change);
    update.bind(2, pnl);
    update.bind(3, final_max_change(change, trade.max_change_pct));
    if (trade.image) update.bind(4, *trade.image);
    if (scores.comprehensive_score) update.bind(5, *scores.comprehensive_score);
    if (scores.macd_signal) update.bind(6, *scores.macd_signal);
    update.bind(7, trade.id);
    update.exec();
  });
}

}  // namespace

runtime::Status Database::backfill_final_pnl() {
  auto trades = unfilled_closed_trades(db_);
  if (!trades) return runtime::make_error(trades.error());
  for (const auto& trade : *trades) {
    if (trade.sell_price) fill_final_values(db_, trade);
  }
  return {};
}

}  // namespace quorvel::database
