/*
 * Lists the trades in the 'unsettled' status, oldest first, and moves pending trades into it,
 * either one by id or all at once. Both updates match only rows that are still 'pending', so
 * repeating one changes nothing more and answers 0.
 */
#include "database/database.hpp"
#include "database/sql.hpp"
#include "database/trade_rows.hpp"

namespace quorvel::database {
namespace {

constexpr const char* kUnsettledTrades = "SELECT " QUORVEL_TRADE_COLUMNS ", " QUORVEL_TRADE_RAW_RESPONSE_COLUMNS
                                         " FROM trades WHERE status = 'unsettled' ORDER BY open_date ASC";
// A NULL ?2 keeps the signature already stored, while a given one replaces it. The status test
// stops a late call from pulling back a trade that has since left 'pending'.
constexpr const char* kMarkUnsettled =
    "UPDATE trades SET status = 'unsettled', signature = COALESCE(?2, signature) WHERE id = ?1 AND status = 'pending'";
constexpr const char* kUnsettlePending = "UPDATE trades SET status = 'unsettled' WHERE status = 'pending'";

}  // namespace

runtime::Result<std::vector<records::TradeRecord>> Database::get_unsettled_trades() {
  return sql::guard([&] {
    SQLite::Statement query(db_, kUnsettledTrades);
    return collect_trade_rows(query);
  });
}

// An answer of 0 means that the id is unknown or the trade was not pending; neither is an error.
runtime::Result<std::uint64_t> Database::mark_trade_unsettled(const std::string& trade_id,
                                                    const std::optional<std::string>& signature) {
  return sql::guard([&]() -> runtime::Result<std::uint64_t> {
    SQLite::Statement update(db_, kMarkUnsettled);
    update.bind(1, trade_id);
    sql::bind_optional(update, 2, signature);
    return static_cast<std::uint64_t>(update.exec());
  });
}

runtime::Result<std::uint64_t> Database::unsettle_pending_trades() {
  return sql::guard([&]() -> runtime::Result<std::uint64_t> {
    SQLite::Statement update(db_, kUnsettlePending);
    return static_cast<std::uint64_t>(update.exec());
  });
}

}  // namespace quorvel::database
