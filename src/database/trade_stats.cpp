/*
 * Works out counts, win rate and profit over the stored trades, in two ways. load_trading_cache
 * reads the open trades whole and values them at the newest price in raw_transactions;
 * get_trade_stats, which can be narrowed to one mode, values them at their stored current_price.
 * The cache judges wins and sums profit by realized_pnl, while the statistics prefer net_pnl for
 * closed trades, so their figures can differ. Both pass the share sold, from executed_share_pct,
 * to open_profit.
 */
#include <cmath>
#include <set>

#include "database/database.hpp"
#include "database/sql.hpp"
#include "database/trade_rows.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/decimal.hpp"
#include "utils/precision.hpp"

// Trade totals: the trading cache's load and the statistics the front end
// shows. A realised profit is counted once, in the realised sum; the open
// profit of a partly sold trade covers only the tokens still held.
namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

using utils::Decimal;

constexpr unsigned kTokenPlaces = 9;

// Leaves out the two raw responses, so the cached records carry none.
constexpr const char* kOpenTradesFirst43 = "SELECT " QUORVEL_TRADE_COLUMNS
                                           " FROM trades WHERE status IN ('open', 'partial') ORDER BY open_date DESC";

// The newest stored price of every token with an open trade.
constexpr const char* kLatestPrices = R"(SELECT mint, price FROM raw_transactions
  WHERE mint IN (SELECT mint FROM trades WHERE status IN ('open', 'partial'))
    AND timestamp = (SELECT MAX(timestamp) FROM raw_transactions AS rt2 WHERE rt2.mint = raw_transactions.mint))";

// SUM over no rows is NULL, hence the COALESCE for an empty table. A closed trade with a
// realized_pnl of 0 or NULL is neither a win nor a loss. The total also takes in pending and
// unsettled trades, so it can exceed open plus closed.
constexpr const char* kCacheCounts = R"(SELECT COUNT(*) as total,
    COALESCE(SUM(CASE WHEN status = 'closed' THEN 1 ELSE 0 END), 0) as closed_count,
    COALESCE(SUM(CASE WHEN status = 'closed' AND realized_pnl > 0 THEN 1 ELSE 0 END), 0) as wins,
    COALESCE(SUM(CASE WHEN status = 'closed' AND realized_pnl < 0 THEN 1 ELSE 0 END), 0) as losses
  FROM trades)";

// Holds no ?1, so single_real must get no mode with it: SQLite refuses a value for a parameter
// that the text does not have.
constexpr const char* kCacheRealized =
    "SELECT COALESCE(SUM(realized_pnl), 0.0) FROM trades WHERE status IN ('closed', 'partial')";

// ?1 is the mode, or NULL for every trade.
constexpr const char* kStatsCounts = R"(SELECT COUNT(*) as total,
    COALESCE(SUM(CASE WHEN status IN ('open', 'partial') THEN 1 ELSE 0 END), 0) as open_count,
    COALESCE(SUM(CASE WHEN status = 'closed' THEN 1 ELSE 0 END), 0) as closed_count,
    COALESCE(SUM(CASE WHEN status = 'closed' AND COALESCE(net_pnl, realized_pnl, 0) > 0 THEN 1 ELSE 0 END), 0) as wins,
    COALESCE(SUM(CASE WHEN status = 'closed' AND COALESCE(net_pnl, realized_pnl, 0) < 0 THEN 1 ELSE 0 END), 0) as losses
  FROM trades WHERE (?1 IS NULL OR mode = ?1))";

// Takes no mode, so the log shows the statuses of all trades even when the statistics are for one
// mode.
constexpr const char* kStatusHistogram = "SELECT DISTINCT status, COUNT(*) FROM trades GROUP BY status";

constexpr const char* kClosedRealized = R"(SELECT COALESCE(SUM(COALESCE(net_pnl, realized_pnl, 0)), 0.0)
  FROM trades WHERE status = 'closed' AND (?1 IS NULL OR mode = ?1))";

// What the executed steps of open trades have realised so far.
constexpr const char* kOpenRealized = R"(SELECT COALESCE(SUM(COALESCE(realized_pnl, 0.0)), 0.0)
  FROM trades WHERE status IN ('open', 'partial') AND (?1 IS NULL OR mode = ?1))";

constexpr const char* kOpenPositions = R"(SELECT id, amount_sol, buy_price, current_price, take_profit_mode,
    original_token_amount, steps_json
  FROM trades WHERE status IN ('open', 'partial') AND (?1 IS NULL OR mode = ?1))";

Decimal to_decimal(double value) { return Decimal::from_double(value).value_or(Decimal()); }

// Token amounts keep 9 decimals, rounded half to even.
Decimal round_token_amount(const Decimal& value) {
  // Past this line the value has more than 9 decimals, so its text holds the '.' that the cut
  // below looks for.
  if (value.scale() <= kTokenPlaces) return value;
  const std::string text = value.to_string();
  const std::size_t cut = text.find('.') + 1 + kTokenPlaces;
  const std::string kept = text.substr(0, cut);
  const std::string rest = text.substr(cut);
  const bool beyond_half = rest.find_first_not_of('0', 1) != std::string::npos;
  const bool odd = (kept.back() - '0') % 2 == 1;
  Decimal rounded = Decimal::parse(kept).value_or(Decimal());
  // Exactly half goes to the even digit. 1.0000000015 is kept as 1.000000001 with rest "5"; the
  // last digit is odd, so it becomes 1.000000002. 1.0000000005 stays at 1.000000000, while
  // 1.00000000051 has rest "51", is beyond half and becomes 1.000000001.
  if (rest[0] > '5' || (rest[0] == '5' && (beyond_half || odd))) {
    const Decimal unit = *Decimal::parse("0.000000001");
    // The cut went towards zero, so a negative value moves one unit down. If that step overflows,
    // the cut value stands.
    rounded = (value.is_negative() ? rounded.checked_sub(unit) : rounded.checked_add(unit)).value_or(rounded);
  }
  return rounded;
}

// The share sold by executed steps, percent of the tokens bought.
double executed_share_pct(const std::vector<records::TradeStep>& steps) {
  double sold = 0.0;
  for (const auto& step : steps) {
    // Two executed steps of 25 and a third of 50 in another state give 50. The shares are simply
    // added, so each must be a percentage of the tokens bought, not of those left.
    if (step.status == "executed") sold += step.sell_percentage;
  }
  return sold;
}

// What the tokens still held gain at `price`. A partial-steps trade holds
// (100 - sold) % of what it bought, valued against the same share of its
// cost; any other trade is its whole buy valued at the price.
double open_profit(double amount_sol, double buy_price, double price, const std::string& take_profit_mode,
                   double original_tokens, double sold_pct) {
  if (take_profit_mode == "partial_steps" && original_tokens > 0) {
    // With 1 SOL spent on 1000 tokens, 25 % sold and a price of 0.002, the share is 0.75: 750
    // tokens are worth 1.5 SOL and cost 0.75, so the profit is 0.75 SOL.
    const double held_share = (100.0 - sold_pct) / 100.0;
    const auto held = to_decimal(held_share).checked_mul(to_decimal(original_tokens));
    const double held_tokens = held ? round_token_amount(*held).to_double() : 0.0;
    return held_tokens * price - amount_sol * held_share;
  }
  // Reached also by a partial-steps trade whose bought amount is 0, as no held share can be valued
  // then. A profit that cannot be worked out counts as 0.
  return utils::precise_pnl_sol(price, buy_price, amount_sol).value_or(0.0);
}

void bind_mode(SQLite::Statement& statement, const std::optional<std::string>& mode) {
  sql::bind_optional(statement, 1, mode);
}

double single_real(SQLite::Database& db, const char* text, const std::optional<std::string>& mode) {
  SQLite::Statement query(db, text);
  bind_mode(query, mode);
  // The texts passed in are sums without GROUP BY, which give one row whatever matches, so the
  // step is not tested.
  query.executeStep();
  return query.getColumn(0).getDouble();
}

}  // namespace

runtime::Result<TradingCacheData> Database::load_trading_cache() {
  return sql::guard([&]() -> runtime::Result<TradingCacheData> {
    TradingCacheData data;
    data.last_updated = runtime::synced_now_ms();

    SQLite::Statement trades(db_, kOpenTradesFirst43);
    while (trades.executeStep()) {
      auto trade = trade_record_from_row(trades);
      if (!trade) return runtime::make_error(trade.error());
      std::string id = trade->id;
      data.trades.insert_or_assign(std::move(id), std::move(*trade));
    }

    if (!data.trades.empty()) {
      std::set<std::string> mints;
      for (const auto& [id, trade] : data.trades) mints.insert(trade.mint);
      SQLite::Statement prices(db_, kLatestPrices);
      while (prices.executeStep()) {
        sql::RowReader row(prices);
        std::string mint = row.text(0);
        const double price = row.real(1);
        if (!row.ok()) return row.error();
        // kLatestPrices looks up the open trades again, so it can bring a mint that the first read
        // did not have; that price is dropped. Of two rows sharing the newest timestamp, the one
        // read last stays.
        if (mints.count(mint) > 0) data.latest_prices.insert_or_assign(std::move(mint), price);
      }
    }

    SQLite::Statement counts(db_, kCacheCounts);
    counts.executeStep();
    data.total_trades = counts.getColumn(0).getInt64();
    data.closed_trades = counts.getColumn(1).getInt64();
    data.wins = counts.getColumn(2).getInt64();
    data.losses = counts.getColumn(3).getInt64();
    data.realized_pnl = single_real(db_, kCacheRealized, std::nullopt);

    for (const auto& [id, trade] : data.trades) {
      const auto price = data.latest_prices.find(trade.mint);
      // A trade whose token has no stored price adds nothing to open_pnl but still counts in
      // open_trades.
      if (price == data.latest_prices.end()) continue;
      data.open_pnl += open_profit(trade.amountSOL, trade.buyPrice, price->second, trade.take_profit_mode,
                                   trade.original_token_amount, executed_share_pct(trade.steps));
    }
    data.open_trades = data.trades.size();
    // Break-even trades lower the rate: 6 wins and 3 losses among 10 closed trades give 60 %.
    // Without closed trades the rate is 0, which avoids dividing by zero.
    data.win_rate = data.closed_trades > 0
                        ? static_cast<double>(data.wins) / static_cast<double>(data.closed_trades) * 100.0
                        : 0.0;
    data.total_pnl = data.realized_pnl + data.open_pnl;
    return data;
  });
}

runtime::Result<TradeStats> Database::get_trade_stats(const std::optional<std::string>& mode) {
  return sql::guard([&]() -> runtime::Result<TradeStats> {
    TradeStats stats;
    SQLite::Statement counts(db_, kStatsCounts);
    bind_mode(counts, mode);
    counts.executeStep();
    stats.total = counts.getColumn(0).getInt64();
    stats.openCount = counts.getColumn(1).getInt64();
    stats.closedCount = counts.getColumn(2).getInt64();
    stats.wins = counts.getColumn(3).getInt64();
    stats.losses = counts.getColumn(4).getInt64();
    kLog.info("🔍 [DB-STATS] Raw counts from database: total={}, open={}, closed={}, wins={}, losses={}",
              stats.total, stats.openCount, stats.closedCount, stats.wins, stats.losses);

    SQLite::Statement histogram(db_, kStatusHistogram);
    kLog.info("🔍 [DB-STATS] Trade statuses in database:");
    while (histogram.executeStep()) {
      sql::RowReader row(histogram);
      const std::string status = row.text(0);
      const std::int64_t count = row.integer(1);
      if (!row.ok()) return row.error();
      kLog.info("  - Status '{}': {} trades", status, count);
    }

    // The two sums cover separate statuses, so no trade enters twice. What a partly sold trade has
    // realised comes in here, and the tokens it still holds come in through openPnl below.
    stats.realizedPnl = single_real(db_, kClosedRealized, mode) + single_real(db_, kOpenRealized, mode);

    SQLite::Statement positions(db_, kOpenPositions);
    bind_mode(positions, mode);
    while (positions.executeStep()) {
      // The id is read just for the check: a row whose id, amount or prices do not read ends the
      // whole call with an error.
      sql::RowReader row(positions);
      (void)row.text(0);
      const double amount_sol = row.real(1);
      const double buy_price = row.real(2);
      const double current_price = row.real(3);
      if (!row.ok()) return row.error();
      // These three cells have fallbacks instead. Without a readable mode the trade is valued as a
      // whole buy, and without readable steps nothing counts as sold.
      auto take_profit_mode = sql::text_column(positions, 4);
      auto original_tokens = sql::real_column(positions, 5);
      auto steps_text = sql::text_column(positions, 6);
      const double sold_pct = steps_text ? executed_share_pct(stored_steps_or_none(*steps_text)) : 0.0;
      stats.openPnl += open_profit(amount_sol, buy_price, current_price,
                                   take_profit_mode ? *take_profit_mode : std::string("sell_all"),
                                   original_tokens ? *original_tokens : 0.0, sold_pct);
    }

    stats.winRate = stats.closedCount > 0
                        ? static_cast<double>(stats.wins) / static_cast<double>(stats.closedCount) * 100.0
                        : 0.0;
    stats.totalPnl = stats.realizedPnl + stats.openPnl;
    return stats;
  });
}

}  // namespace quorvel::database
