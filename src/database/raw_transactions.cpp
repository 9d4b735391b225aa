/*
 * Writes transactions to `raw_transactions` and reads them back as lists, time spans and buy and
 * sell counts. Inserts share one statement text and one binder; listings share one column list and
 * one row reader, which work by position and must change together. A listing binds its mint or
 * limit, steps through the rows, and fills the display texts from a `Display` chosen by the
 * method. Errors thrown by SQLite are caught by the `sql::guard` around each query and come back
 * as results.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "database/batch_insert.hpp"
#include "database/database.hpp"
#include "database/mint_statement.hpp"
#include "database/sql.hpp"
#include "database/time_window.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

// The placeholders are numbered in the order of the column list, and `bind_transaction` fills them
// by number. A signature already stored has its row replaced, so storing a trade twice leaves one
// row, with the later insertion time.
constexpr const char* kInsert =
    "INSERT OR REPLACE INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, sol_amount, "
    "v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp, inserted_at, "
    "comprehensive_score, block) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

// `transaction_row` reads these 14 columns as 0 to 13. A query may append a 15th after them, at
// index 14, but a column put in between shifts all the reads behind it.
constexpr const char* kColumns =
    "SELECT signature, mint, trader_public_key, tx_type, token_amount, sol_amount, v_tokens_in_bonding_curve, "
    "v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp, inserted_at, comprehensive_score";
// Covers all mints, and leaves the order of rows with equal timestamps open.
const std::string kRecent = std::string(kColumns) + " FROM raw_transactions ORDER BY timestamp DESC LIMIT ?1";
// Equal times in the order of the (mint, timestamp) index, which holds them
// by rowid: the per-mint reads walk it, so the order costs no sort, and the
// token's figures, summed in that order, never depend on the query plan.
const std::string kByMintNewest =
    std::string(kColumns) + " FROM raw_transactions WHERE mint = ?1 ORDER BY timestamp DESC, rowid DESC LIMIT ?2";
// Starts at the mint's first trade, so with a limit it returns the earliest trades, not the newest
// ones reversed.
const std::string kByMintOldest =
    std::string(kColumns) + " FROM raw_transactions WHERE mint = ?1 ORDER BY timestamp ASC, rowid ASC LIMIT ?2";
// Each mint's newest rows found by that index, rather than every row of the
// mints numbered and sorted whole; the rowid orders equal times afterwards.
const std::string kByMintsNewest =
    std::string(kColumns) +
    ", r.rowid FROM (SELECT DISTINCT value AS wanted FROM json_each(?1)) JOIN raw_transactions r ON r.rowid IN "
    "(SELECT rowid FROM raw_transactions WHERE mint = wanted ORDER BY timestamp DESC, rowid DESC LIMIT ?2)";
// The rowid follows the 14 shared columns, which end at index 13. In `kAllForMint` the same index
// holds the block, so the two queries cannot share a `Display` that reads it.
constexpr int kByMintsRowid = 14;
const std::string kAllForMint =
    std::string(kColumns) + ", block FROM raw_transactions WHERE mint = ?1 ORDER BY timestamp ASC";

// The insertion time is a separate argument and `t.inserted_at` is ignored, so a record read
// earlier and stored again gets a new time. The display texts, the 24-hour volume, the total price
// change and the RSI value have no column and are not stored.
void bind_transaction(SQLite::Statement& insert, const RawTransaction& t, std::int64_t inserted_at) {
  insert.bind(1, t.signature);
  insert.bind(2, t.mint);
  insert.bind(3, t.trader_public_key);
  insert.bind(4, t.tx_type);
  insert.bind(5, t.token_amount);
  insert.bind(6, t.sol_amount);
  insert.bind(7, t.v_tokens_in_bonding_curve);
  insert.bind(8, t.v_sol_in_bonding_curve);
  insert.bind(9, t.price);
  insert.bind(10, t.market_cap_sol);
  insert.bind(11, t.pool);
  insert.bind(12, t.timestamp);
  insert.bind(13, inserted_at);
  sql::bind_optional(insert, 14, t.comprehensive_score);
  sql::bind_optional(insert, 15, t.block);
}

// Compiled formats: a listing formats three figures of every row it reads.
std::string price_with_9_decimals(double price) { return fmt::format(FMT_COMPILE("{:.9f} SOL"), price); }
// One digit fewer than the per-mint form: 0.000000028 shows as "0.00000003 SOL" here and as
// "0.000000028 SOL" there.
std::string price_with_8_decimals(double price) { return fmt::format(FMT_COMPILE("{:.8f} SOL"), price); }

// How a listing shows the price and the time.
struct Display {
  std::string (*price_text)(double);
  const char* time_text;
  // May be set only for a query that selects the block at index 14.
  bool with_block;  // the 15th column
};

// Also used for the listing of recent transactions across mints. Records listed this way have no
// block, whatever the stored row holds.
constexpr Display kPerMintDisplay{price_with_9_decimals, "now", false};
constexpr Display kAllRowsDisplay{price_with_8_decimals, "", true};

// Derives the texts from figures already in the record, so it has to run after they are set. An
// amount of 1234.5 tokens becomes "1234.50" and 0.05 SOL becomes "0.0500". The price change,
// volume and RSI fields are left alone.
void fill_display(RawTransaction& t, const Display& display) {
  t.timestamp_ms = t.timestamp;
  t.token_amount_formatted = fmt::format(FMT_COMPILE("{:.2f}"), t.token_amount);
  t.sol_amount_formatted = fmt::format(FMT_COMPILE("{:.4f}"), t.sol_amount);
  t.price_formatted = display.price_text(t.price);
  t.time_formatted = display.time_text;
}

// Turns the current row of a query built on `kColumns` into a record. The reader is asked once,
// after all the cells, whether they could be read, and the display texts are made only for a row
// that passed.
runtime::Result<RawTransaction> transaction_row(SQLite::Statement& row, const Display& display) {
  sql::RowReader reader(row);
  RawTransaction t;
  t.signature = reader.text(0);
  t.mint = reader.text(1);
  t.trader_public_key = reader.text(2);
  t.tx_type = reader.text(3);
  t.token_amount = reader.real(4);
  t.sol_amount = reader.real(5);
  t.v_tokens_in_bonding_curve = reader.real(6);
  t.v_sol_in_bonding_curve = reader.real(7);
  t.price = reader.real(8);
  t.market_cap_sol = reader.real(9);
  t.pool = reader.text(10);
  t.timestamp = reader.integer(11);
  t.inserted_at = reader.optional_integer(12);
  t.comprehensive_score = reader.optional_real(13);
  if (display.with_block) t.block = reader.optional_integer(14);
  if (!reader.ok()) return reader.error();
  fill_display(t, display);
  return t;
}

// Binds a row limit, which SQLite takes as a signed 64-bit integer.
runtime::Status bind_limit(SQLite::Statement& query, int index, std::uint64_t limit) {
  // A larger value would turn negative in the cast, and SQLite takes a negative LIMIT as no limit
  // at all. So 9223372036854775808 is refused instead of returning the whole table.
  if (limit > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return runtime::Status::failure(fmt::format("limit {} is out of range for an SQLite integer", limit));
  }
  query.bind(index, static_cast<std::int64_t>(limit));
  return {};
}

// Steps to the end of the query in its own order. One unreadable row fails the whole list, while a
// query without rows gives an empty list, not an error.
runtime::Result<std::vector<RawTransaction>> transaction_rows(SQLite::Statement& query, const Display& display) {
  std::vector<RawTransaction> rows;
  while (query.executeStep()) {
    auto row = transaction_row(query, display);
    if (!row) return runtime::make_error(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

// A count of one prepared statement; its failure while running counts as 0.
std::int32_t count_or_zero(SQLite::Statement& query) {
  // The inner guard keeps a failed step from reaching the caller's guard, so the caller's other
  // count still stands.
  auto counted = sql::guard([&] { return query.executeStep() ? query.getColumn(0).getInt() : 0; });
  return counted.value_or(0);
}

}  // namespace

// Mirrors what `transaction_row` does under `kPerMintDisplay`, so a change to the per-mint reads
// has to be made here too. The block is cleared because those reads do not select it.
RawTransaction listed_by_mint_as_stored(RawTransaction transaction) {
  transaction.inserted_at = runtime::synced_now_ms();
  transaction.block.reset();
  fill_display(transaction, kPerMintDisplay);
  return transaction;
}

runtime::Status Database::insert_raw_transaction(const RawTransaction& transaction) {
  const std::int64_t now = runtime::synced_now_ms();
  return sql::guard([&] {
    auto insert = statements_.prepare(db_, kInsert);
    bind_transaction(*insert, transaction, now);
    insert->exec();
  });
}

// The clock is read once, so all rows of a batch carry the same insertion time.
runtime::Result<std::uint64_t> Database::batch_insert_raw_transactions(const std::vector<RawTransaction>& transactions) {
  const std::int64_t now = runtime::synced_now_ms();
  return insert_batch(
      db_, kInsert, transactions,
      [now](SQLite::Statement& insert, const RawTransaction& t) { bind_transaction(insert, t, now); },
      [](const RawTransaction&, const std::string&) {});
}

// The limit is bound before the first step; one out of range comes back as an error and no row is
// read.
runtime::Result<std::vector<RawTransaction>> Database::get_recent_transactions(std::uint64_t limit) {
  return sql::guard([&]() -> runtime::Result<std::vector<RawTransaction>> {
    SQLite::Statement query(db_, kRecent);
    if (runtime::Status bound = bind_limit(query, 1, limit); !bound) return runtime::make_error(bound.error());
    return transaction_rows(query, kPerMintDisplay);
  });
}

runtime::Result<std::vector<RawTransaction>> Database::get_transactions_by_mint(const std::string& mint, std::uint64_t limit,
                                                                       std::optional<bool> descending) {
  return sql::guard([&]() -> runtime::Result<std::vector<RawTransaction>> {
    // Newest first unless the caller passes false.
    auto query = statements_.prepare(db_, descending.value_or(true) ? kByMintNewest : kByMintOldest);
    query->bind(1, mint);
    if (runtime::Status bound = bind_limit(*query, 2, limit); !bound) return runtime::make_error(bound.error());
    return transaction_rows(*query, kPerMintDisplay);
  });
}

// Answers with one list per requested mint, in the order of the request, each newest first and at
// most `limit` long. One query fetches the rows of all mints in no promised order, so they are
// grouped by mint, sorted here, and then dealt out to the places that asked for them. A mint
// without rows gets an empty list.
runtime::Result<std::vector<std::vector<RawTransaction>>> Database::get_transactions_by_mints(
    const std::vector<std::string>& mints, std::uint64_t limit) {
  using Lists = std::vector<std::vector<RawTransaction>>;
  return sql::guard([&]() -> runtime::Result<Lists> {
    SQLite::Statement query(db_, kByMintsNewest);
    // The query removes duplicates from the list, since a mint listed twice would otherwise join
    // its rows twice.
    query.bind(1, mint_list(mints));
    if (runtime::Status bound = bind_limit(query, 2, limit); !bound) return runtime::make_error(bound.error());
    using Stored = std::pair<std::int64_t, RawTransaction>;  // with its rowid
    std::unordered_map<std::string, std::vector<Stored>> stored;
    while (query.executeStep()) {
      auto row = transaction_row(query, kPerMintDisplay);
      if (!row) return runtime::make_error(row.error());
      const std::int64_t rowid = query.getColumn(kByMintsRowid).getInt64();
      // The key is looked up before the row is moved: `std::move` only passes a reference, and the
      // text leaves `*row` inside `emplace_back`.
      stored[row->mint].emplace_back(rowid, std::move(*row));
    }
    // Rows are large: the order is found on pointers and each row moves once.
    std::unordered_map<std::string, std::vector<RawTransaction>> by_mint;
    std::vector<Stored*> order;
    // The groups are complete by now, so the pointers into them stay valid while they are sorted
    // and emptied.
    for (auto& [mint, rows] : stored) {
      order.clear();
      for (auto& row : rows) order.push_back(&row);
      // The same order as `kByMintNewest`, so both methods list a mint alike. Rows at 900 and 1000
      // ms, the latter twice with rowids 7 and 9, come out as 9, 7 and then the one at 900. Rowids
      // are unique within the table, so no two rows tie.
      std::sort(order.begin(), order.end(), [](const Stored* a, const Stored* b) {
        return a->second.timestamp != b->second.timestamp ? a->second.timestamp > b->second.timestamp
                                                          : a->first > b->first;
      });
      auto& newest_first = by_mint[mint];
      newest_first.reserve(rows.size());
      for (Stored* row : order) newest_first.push_back(std::move(row->second));
    }
    Lists lists(mints.size());
    std::unordered_map<std::string, std::size_t> first_place;
    for (std::size_t i = 0; i < mints.size(); ++i) {
      // A mint's list is moved out of `by_mint` at its first place, so a repeat has to copy from
      // there. For mints A, B, A the third list is a copy of the first.
      if (auto seen = first_place.find(mints[i]); seen != first_place.end()) {
        lists[i] = lists[seen->second];
        continue;
      }
      first_place.emplace(mints[i], i);
      if (auto found = by_mint.find(mints[i]); found != by_mint.end()) lists[i] = std::move(found->second);
    }
    return lists;
  });
}

// Joins metadata and transactions by position: entry i of both reads belongs to `mints[i]`. Either
// read failing fails the whole answer, so no token is returned with one half missing.
runtime::Result<std::vector<StoredToken>> Database::get_stored_tokens(const std::vector<std::string>& mints,
                                                             std::uint64_t limit) {
  auto metadata = get_token_metadata_of(mints);
  if (!metadata.ok()) return runtime::Error{metadata.error()};
  auto transactions = get_transactions_by_mints(mints, limit);
  if (!transactions.ok()) return runtime::Error{transactions.error()};
  std::vector<StoredToken> tokens(mints.size());
  for (std::size_t i = 0; i < mints.size(); ++i) {
    tokens[i] = StoredToken{std::move((*metadata)[i]), std::move((*transactions)[i])};
  }
  return tokens;
}

runtime::Result<std::vector<std::string>> Database::mints_with_transactions(const std::vector<std::string>& mints) {
  // The smallest integer as lower bound lets any stored timestamp pass, which leaves a plain test
  // for existence.
  return mints_with_transactions_since(mints, std::numeric_limits<std::int64_t>::min());
}

// The bound is inclusive, unlike the strict one in the one-minute counts. `key` is the position in
// the JSON array, so the answer keeps the order of the request, and a mint asked for twice is
// listed twice.
runtime::Result<std::vector<std::string>> Database::mints_with_transactions_since(const std::vector<std::string>& mints,
                                                                        std::int64_t since) {
  return sql::guard([&]() -> runtime::Result<std::vector<std::string>> {
    // An index lookup per mint inside one statement, no rows read.
    SQLite::Statement query(db_,
                            "SELECT value FROM json_each(?1) WHERE EXISTS (SELECT 1 FROM raw_transactions "
                            "WHERE mint = json_each.value AND timestamp >= ?2) ORDER BY key");
    query.bind(1, mint_list(mints));
    query.bind(2, since);
    return text_rows(query);
  });
}

// Reads the mint's whole history, oldest first and without a limit, so the answer grows with the
// number of stored rows. Of the listings here, this is the one that fills `block`.
runtime::Result<std::vector<RawTransaction>> Database::get_all_transactions_for_mint(const std::string& mint) {
  return sql::guard([&]() -> runtime::Result<std::vector<RawTransaction>> {
    SQLite::Statement query(db_, kAllForMint);
    query.bind(1, mint);
    return transaction_rows(query, kAllRowsDisplay);
  });
}

runtime::Result<std::optional<TransactionSpan>> Database::get_token_transaction_timestamps(const std::string& mint) {
  return sql::guard([&]() -> runtime::Result<std::optional<TransactionSpan>> {
    SQLite::Statement query(db_, "SELECT MIN(timestamp), MAX(timestamp) FROM raw_transactions WHERE mint = ?1");
    query.bind(1, mint);
    // MIN and MAX over no rows still yield one row, holding NULLs. Testing for them first makes an
    // unknown mint an empty answer instead of a read error.
    if (!query.executeStep() || query.getColumn(0).isNull() || query.getColumn(1).isNull()) {
      return std::optional<TransactionSpan>{};
    }
    sql::RowReader reader(query);
    TransactionSpan span{reader.integer(0), reader.integer(1)};
    if (!reader.ok()) return reader.error();
    return std::optional<TransactionSpan>(span);
  });
}

// Counts the buys and sells later than the cutoff and their ratio. 6 buys and 4 sells give 1.5;
// without sells the ratio is the number of buys, so 3 and 0 give 3, and no trades give 0. A
// failure to prepare or bind is an error, but a count that fails while running enters as 0.
runtime::Result<BuySellCounts> Database::get_buy_sell_counts_1m(const std::string& mint) {
  const std::int64_t cutoff = runtime::synced_now_ms() - kMinuteMs;
  return sql::guard([&] {
    SQLite::Statement buys(
        db_, "SELECT COUNT(*) FROM raw_transactions WHERE mint = ?1 AND timestamp > ?2 AND tx_type = 'buy'");
    buys.bind(1, mint);
    buys.bind(2, cutoff);
    SQLite::Statement sells(
        db_, "SELECT COUNT(*) FROM raw_transactions WHERE mint = ?1 AND timestamp > ?2 AND tx_type = 'sell'");
    sells.bind(1, mint);
    sells.bind(2, cutoff);
    BuySellCounts counts{count_or_zero(buys), count_or_zero(sells), 0.0};
    if (counts.sells > 0) {
      // The cast comes before the division, which would otherwise be done in integers and cut 1.5
      // down to 1.
      counts.ratio = static_cast<double>(counts.buys) / counts.sells;
    } else if (counts.buys > 0) {
      counts.ratio = counts.buys;
    }
    return counts;
  });
}

// Covers all stored trades of the mint, with no time bound. Other transaction kinds, such as
// "create", enter neither count.
runtime::Result<BuySellTotals> Database::get_total_buy_sell_counts(const std::string& mint) {
  return sql::guard([&] {
    SQLite::Statement buys(db_, "SELECT COUNT(*) FROM raw_transactions WHERE mint = ?1 AND tx_type = 'buy'");
    buys.bind(1, mint);
    SQLite::Statement sells(db_, "SELECT COUNT(*) FROM raw_transactions WHERE mint = ?1 AND tx_type = 'sell'");
    sells.bind(1, mint);
    return BuySellTotals{count_or_zero(buys), count_or_zero(sells)};
  });
}

// The per-token figures have no table to go to: nothing reads them back, so
// the pass only counts and reports.
runtime::Status Database::update_buy_sell_metrics() {
  const std::int64_t now = runtime::synced_now_ms();
  auto mints = sql::guard([&] {
    SQLite::Statement query(db_, "SELECT DISTINCT mint FROM raw_transactions WHERE timestamp > ?");
    query.bind(1, now - kHourMs);
    // The list lives outside the inner guard, so when stepping fails midway the mints found so far
    // are kept and processed. Only a failure to prepare or bind the query ends the pass with an
    // error.
    std::vector<std::string> found;
    (void)sql::guard([&] {
      while (query.executeStep()) found.push_back(query.getColumn(0).getString());
    });
    return found;
  });
  if (!mints) return runtime::make_error(mints.error());
  std::size_t updated = 0;
  for (const auto& mint : *mints) {
    // Only the success of the two reads matters here, and their figures are dropped. A mint whose
    // read fails is left out of the count, and the pass goes on and still returns success.
    if (get_buy_sell_counts_1m(mint) && get_total_buy_sell_counts(mint)) ++updated;
  }
  if (updated > 0) {
    kLog.debug("Buy/sell metrics: {} tokens updated (from {} with recent activity)", updated, mints->size());
  }
  return {};
}

}  // namespace quorvel::database
