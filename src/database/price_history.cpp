/*
 * Computes a token's figures straight from its rows in `raw_transactions`: counts, volume
 * indicator, price extremes and change, time since a peak, sales by one wallet, and whether
 * trading has stopped. The queries run inside `sql::guard`, which turns a failure into a result,
 * and each method then decides what its caller sees. Some pass the error on, while the price
 * methods fold it into an empty answer or 0. Methods with a time window take the synced clock
 * once, before they bind it, and compare it with trade timestamps in milliseconds.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>

#include "database/database.hpp"
#include "database/sql.hpp"
#include "database/time_window.hpp"
#include "indicators/obv.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::database {
namespace {

// Rows read beyond the period, so that the indicator has some history before the window its
// average covers.
constexpr std::int64_t kObvExtraRows = 50;
constexpr std::int64_t kActivityWindowMs = 600'000;

// The mint's newest trades, newest first. The outer failure is that of the
// statement (prepare, bind); the inner one that of reading its rows.
template <class Row, class ReadRow>
runtime::Result<runtime::Result<std::vector<Row>>> newest_rows(SQLite::Database& db, const char* text, const std::string& mint,
                                             std::int64_t limit, ReadRow read_row) {
  // Preparing and stepping run under separate guards, which is what keeps the two failures apart.
  // The statement sits behind a pointer because it has to outlive the first lambda and be stepped
  // in the second.
  auto query = sql::guard([&] {
    auto statement = std::make_unique<SQLite::Statement>(db, text);
    statement->bind(1, mint);
    statement->bind(2, limit);
    return statement;
  });
  if (!query) return runtime::make_error(query.error());
  return sql::guard([&]() -> runtime::Result<std::vector<Row>> {
    std::vector<Row> rows;
    while ((*query)->executeStep()) {
      sql::RowReader reader(**query);
      Row row = read_row(reader);
      // One check after `read_row` covers all the cells it read. The first bad row drops the whole
      // list, so a caller never works on a partial one.
      if (!reader.ok()) return reader.error();
      rows.push_back(row);
    }
    return rows;
  });
}

// Folds a cell that cannot be read as a real into the same empty value, so callers have one case
// to test.
std::optional<double> real_cell(SQLite::Statement& row, int index) {
  auto value = sql::real_column(row, index);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

// Counts stored tokens and transactions of all kinds, then the mints whose newest transaction
// falls in each window. The recursive query steps from one mint to the next larger one and ends
// when no larger one exists and MIN gives NULL. On an empty table the first MIN is NULL already,
// so both active counts are 0.
runtime::Result<TokenCountStats> Database::get_token_stats() {
  return sql::guard([&] {
    TokenCountStats stats;
    const auto count = [&](const char* text) {
      auto query = statements_.prepare(db_, text);
      // A COUNT without GROUP BY yields one row even for an empty table, so the answer of the step
      // needs no check.
      query->executeStep();
      return query->getColumn(0).getInt64();
    };
    stats.total_tokens = count("SELECT COUNT(*) FROM tokens_metadata");
    stats.total_transactions = count("SELECT COUNT(*) FROM raw_transactions");
    // One index seek per stored mint, for its newest trade, rather than a
    // table read of every trade in the window: the window of a busy day
    // holds most of the table, and this runs after every stored trade.
    auto active = statements_.prepare(
        db_,
        "WITH RECURSIVE mints(mint) AS (SELECT MIN(mint) FROM raw_transactions UNION ALL "
        "SELECT (SELECT MIN(mint) FROM raw_transactions WHERE mint > mints.mint) FROM mints WHERE mint IS NOT NULL), "
        "newest(at) AS (SELECT (SELECT MAX(timestamp) FROM raw_transactions WHERE mint = mints.mint) FROM mints "
        "WHERE mint IS NOT NULL) "
        "SELECT COUNT(*) FILTER (WHERE at > ?1), COUNT(*) FILTER (WHERE at > ?2) FROM newest");
    // One clock reading serves both bounds, so a mint counted in the shorter window is also
    // counted in the longer one.
    const std::int64_t now = runtime::synced_now_ms();
    active->bind(1, now - kHourMs);
    active->bind(2, now - kDayMs);
    active->executeStep();
    stats.active_tokens_1h = active->getColumn(0).getInt64();
    stats.active_tokens_24h = active->getColumn(1).getInt64();
    return stats;
  });
}

// Feeds the mint's newest buys and sells through the volume indicator, one step per second. A
// statement that cannot be prepared is an error, but a failure while reading rows gives an empty
// reading, as too few trades do. With a period of 20 it reads at most 70 trades and needs at least
// 21; the test counts trades, not seconds.
runtime::Result<std::optional<ObvReading>> Database::get_obv_and_ma_obv(const std::string& mint, std::uint64_t period) {
  struct Trade {
    std::int64_t timestamp;
    double price;
    double sol_amount;
  };
  // Capped so that adding the extra rows cannot overflow the signed limit.
  const std::uint64_t capped = std::min<std::uint64_t>(period, std::numeric_limits<std::int32_t>::max());
  auto rows = newest_rows<Trade>(db_,
                                 "SELECT timestamp, price, sol_amount FROM raw_transactions WHERE mint = ?1 AND "
                                 "tx_type IN ('buy', 'sell') ORDER BY timestamp DESC LIMIT ?2",
                                 mint, static_cast<std::int64_t>(capped) + kObvExtraRows,
                                 [](sql::RowReader& r) { return Trade{r.integer(0), r.real(1), r.real(2)}; });
  if (!rows) return runtime::make_error(rows.error());
  if (!*rows || (*rows)->size() < capped + 1) return std::optional<ObvReading>{};

  // One step per second: the volume of all its trades, the close of its last.
  struct Step {
    double volume = 0.0;
    double close = 0.0;
  };
  std::map<std::int64_t, Step> seconds;
  // Rows arrive newest first and are walked backwards, so the last write to `close` is the newest
  // price of that second. Trades at 5100 and 5900 ms both fall in second 5: their volumes add up
  // and the close is the one at 5900.
  for (auto it = (*rows)->rbegin(); it != (*rows)->rend(); ++it) {
    Step& step = seconds[it->timestamp / 1000];
    step.volume += std::abs(it->sol_amount);
    step.close = it->price;
  }
  indicators::ObvCalculator calculator(period);
  indicators::ObvUpdate last;
  // The map iterates in ascending seconds, the order a running total like this needs; only the
  // reading after the newest second is kept.
  for (const auto& [second, step] : seconds) last = calculator.update(step.close, step.volume);
  return std::optional<ObvReading>(ObvReading{last.obv, last.ma});
}

// Gives the newest, highest and lowest price, or nothing when one of them is missing or not
// positive. The extremes skip prices of 0 but the newest does not, so a mint whose last row has
// price 0 gets no stats. A failed query looks the same as a mint without rows.
std::optional<PriceStats> Database::get_token_price_stats(const std::string& mint) {
  auto stats = sql::guard([&]() -> std::optional<PriceStats> {
    SQLite::Statement query(db_,
                            "SELECT (SELECT price FROM raw_transactions WHERE mint = ?1 ORDER BY timestamp DESC "
                            "LIMIT 1), MAX(price), MIN(price) FROM raw_transactions WHERE mint = ?1 AND price > 0");
    query.bind(1, mint);
    if (!query.executeStep()) return std::nullopt;
    const auto current = real_cell(query, 0);
    const auto max = real_cell(query, 1);
    const auto min = real_cell(query, 2);
    if (!current || !max || !min || !(*current > 0) || !(*max > 0) || !(*min > 0)) return std::nullopt;
    return PriceStats{*current, *max, *min};
  });
  return stats.value_or(std::nullopt);
}

// Percentage change from the oldest positive price to the newest price: from 0.002 to 0.003 gives
// 50. The answer is also 0 for an unknown mint or a failed read, so 0 does not prove that the
// price stood still.
double Database::get_token_price_change(const std::string& mint) {
  auto change = sql::guard([&]() -> double {
    SQLite::Statement query(db_,
                            "SELECT (SELECT price FROM raw_transactions WHERE mint = ?1 "
                            "ORDER BY timestamp DESC, rowid DESC LIMIT 1), "
                            "(SELECT price FROM raw_transactions WHERE mint = ?1 AND price > 0 "
                            "ORDER BY timestamp ASC, rowid ASC LIMIT 1)");
    query.bind(1, mint);
    if (!query.executeStep()) return 0.0;
    const auto latest = real_cell(query, 0);
    const auto first = real_cell(query, 1);
    if (!latest || !first || !(*first > 0)) return 0.0;
    const double value = (*latest - *first) / *first * 100.0;
    // Dividing by a tiny first price can overflow to infinity, which must not reach the caller.
    return std::isfinite(value) ? value : 0.0;
  });
  return change.value_or(0.0);
}

// Looks for the latest row whose price equals `peak_price` exactly. The argument therefore has to
// be a price as stored, such as the maximum from the price stats; a rounded one finds no row and
// gives an empty answer. The division drops the unfinished minute.
std::optional<std::int64_t> Database::get_time_since_price_peak(const std::string& mint, double peak_price) {
  const std::int64_t now = runtime::synced_now_ms();
  auto minutes = sql::guard([&]() -> std::optional<std::int64_t> {
    SQLite::Statement query(
        db_, "SELECT timestamp FROM raw_transactions WHERE mint = ?1 AND price = ?2 ORDER BY timestamp DESC LIMIT 1");
    query.bind(1, mint);
    query.bind(2, peak_price);
    if (!query.executeStep()) return std::nullopt;
    auto stamp = sql::integer_column(query, 0);
    if (!stamp) return std::nullopt;
    return (now - *stamp) / kMinuteMs;
  });
  return minutes.value_or(std::nullopt);
}

// Reports whether `wallet` has at least one sell of this mint later than the window's start. A
// failed query stays an error here and is not turned into "has not sold".
runtime::Result<bool> Database::check_dev_sold(const std::string& mint, const std::string& wallet, std::int64_t minutes) {
  const std::int64_t since = window_start(runtime::synced_now_ms(), minutes, kMinuteMs);
  return sql::guard([&] {
    SQLite::Statement query(db_,
                            "SELECT COUNT(*) FROM raw_transactions WHERE mint = ?1 AND trader_public_key = ?2 "
                            "AND tx_type = 'sell' AND timestamp > ?3");
    query.bind(1, mint);
    query.bind(2, wallet);
    query.bind(3, since);
    query.executeStep();
    return query.getColumn(0).getInt64() > 0;
  });
}

// Inactive: not one trade in the last ten minutes. A failed read counts as
// active, so that no token is cleaned up on an error.
bool Database::get_token_activity(const std::string& mint) {
  const std::int64_t since = runtime::synced_now_ms() - kActivityWindowMs;
  auto recent = sql::guard([&] {
    SQLite::Statement query(db_, "SELECT COUNT(*) FROM raw_transactions WHERE mint = ?1 AND timestamp > ?2");
    query.bind(1, mint);
    query.bind(2, since);
    query.executeStep();
    return query.getColumn(0).getInt64();
  });
  // True means inactive. A mint with no stored rows at all also counts 0 and is reported inactive.
  return recent.ok() && *recent == 0;
}

}  // namespace quorvel::database
