/*
 * Counts closed trades and reads them newest first, one page at a time. The count and the page
 * queries share the same status and mode filter, so a caller can work out the number of pages from
 * the count. Each has one text with the mode filter and one without, chosen by whether a mode was
 * given.
 */
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "database/database.hpp"
#include "database/debug_text.hpp"
#include "database/sql.hpp"
#include "database/trade_rows.hpp"
#include "log/log.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"

// The history of closed trades, counted and read page by page, optionally of
// one trading mode. 'stemps' rows count as closed here.
namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

constexpr const char* kCountAll = "SELECT COUNT(*) FROM trades WHERE (status = 'closed' OR status = 'stemps')";
constexpr const char* kCountByMode =
    "SELECT COUNT(*) FROM trades WHERE (status = 'closed' OR status = 'stemps') AND mode = ?1";

constexpr const char* kPageAll = "SELECT " QUORVEL_TRADE_COLUMNS ", " QUORVEL_TRADE_RAW_RESPONSE_COLUMNS
                                 " FROM trades WHERE (status = 'closed' OR status = 'stemps')"
                                 " ORDER BY close_date DESC LIMIT ?1 OFFSET ?2";
// The mode is ?3 here so that the limit and the offset keep the same places in both page queries.
constexpr const char* kPageByMode = "SELECT " QUORVEL_TRADE_COLUMNS ", " QUORVEL_TRADE_RAW_RESPONSE_COLUMNS
                                    " FROM trades WHERE (status = 'closed' OR status = 'stemps') AND mode = ?3"
                                    " ORDER BY close_date DESC LIMIT ?1 OFFSET ?2";

// SQLite integers are signed and 64 bits wide, so this is the largest limit or offset that can be
// bound.
constexpr std::uint64_t kLargestBound = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Without the clamp a huge page size would turn negative in the cast, and SQLite takes a negative
// LIMIT as no limit at all.
std::int64_t bound(std::uint64_t value) { return static_cast<std::int64_t>(std::min(value, kLargestBound)); }

}  // namespace

runtime::Result<std::int64_t> Database::get_closed_trades_count(const std::optional<std::string>& mode) {
  utils::print_console_line(mode ? fmt::format("🔍 [DB-COUNT] Counting closed trades by mode: '{}'", *mode)
                         : std::string("🔍 [DB-COUNT] Counting all closed trades (no mode filter)"));
  const char* text = mode ? kCountByMode : kCountAll;
  utils::print_console_line(fmt::format("🔍 [DB-COUNT] Count SQL: {}", text));
  auto count = sql::guard([&]() -> runtime::Result<std::int64_t> {
    SQLite::Statement query(db_, text);
    sql::bind_optional(query, 1, mode);
    query.executeStep();
    return static_cast<std::int64_t>(query.getColumn(0).getInt64());
  });
  // A failed count prints no result line and goes back to the caller as its error.
  if (count) {
    utils::print_console_line(
        fmt::format("✅ [DB-COUNT] Found {} closed trades (filter: {})", *count, utils::debug_optional(mode)));
  }
  return count;
}

// Pages are numbered from 0: page 2 of 50 rows starts at offset 100. Each call queries afresh, so
// a trade closed between two calls can shift rows onto the next page.
runtime::Result<std::vector<records::TradeRecord>> Database::get_closed_trades_paginated(std::uint64_t page,
                                                                                std::uint64_t page_size,
                                                                                const std::optional<std::string>& mode) {
  std::uint64_t offset = 0;
  // An offset too large for 64 bits lies past the end of any table, so the page is empty rather
  // than an error.
  if (__builtin_mul_overflow(page, page_size, &offset)) return std::vector<records::TradeRecord>{};
  auto trades = sql::guard([&] {
    SQLite::Statement query(db_, mode ? kPageByMode : kPageAll);
    query.bind(1, static_cast<int64_t>(bound(page_size)));
    query.bind(2, static_cast<int64_t>(bound(offset)));
    if (mode) query.bind(3, *mode);
    return collect_trade_rows(query);
  });
  // The rows are walked again only for the log, so this is skipped when Info lines are off.
  if (!trades || !logging::enabled(logging::Level::Info)) return trades;
  for (const auto& t : *trades) {
    kLog.info("🔍 [DB-CLOSED-TRADE-ALL] Trade {} ({}): mode={}, steps_count={}, status={}", t.symbol,
              t.id.substr(0, 20), t.mode, t.steps.size(), t.status);
    if (t.take_profit_mode == "partial_steps") {
      kLog.info("  → PARTIAL_STEPS Trade! Steps: {}", utils::debug_list(format_take_profit_steps(t.steps)));
    }
  }
  return trades;
}

}  // namespace quorvel::database
