/*
 * Closes one trade by id and then prints how it went. Time, mint, scores and cached token are
 * gathered first; one immediate transaction then rereads the row, checks that it is still open,
 * cancels its steps and writes the sale. For a partly sold trade the caller's figures are replaced
 * inside that transaction, and the update, the snapshot and the report all use the replaced ones.
 * A failure returns before anything is printed.
 */
#include <cmath>

#include <fmt/format.h>

#include "database/closing_figures.hpp"
#include "database/database.hpp"
#include "database/sell_snapshot.hpp"
#include "database/sql.hpp"
#include "database/token_cache_reads.hpp"
#include "database/trade_rows.hpp"
#include "database/trade_status.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/console_line.hpp"

// The sell engine's close: pending steps cancelled, the sale and the final
// figures written, a sell snapshot kept, and a short report on standard output.
namespace quorvel::database {
namespace {

// The sold-so-far figures read as numbers whatever the row holds: only a
// partly sold trade's close uses them.
constexpr const char* kSelectClosing = R"(SELECT steps_json, max_change_pct, image, status,
    CAST(COALESCE(total_sold_sol, 0.0) AS REAL), CAST(COALESCE(realized_pnl, 0.0) AS REAL),
    CAST(COALESCE(remaining_token_amount, 0.0) AS REAL), CAST(COALESCE(original_token_amount, 0.0) AS REAL),
    CAST(amount_sol AS REAL) FROM trades WHERE id = ?1)";

// One parameter feeds several columns, so pnl, realized_pnl and final_pnl cannot drift apart, nor
// can change_pct and final_change_pct. The status test in the WHERE clause keeps an already closed
// row from being overwritten.
constexpr const char* kFinalUpdate = R"(UPDATE trades SET sell_price = ?1, close_date = ?2, status = 'closed',
    pnl = ?3, change_pct = ?4, sell_snapshot = ?5, realized_pnl = ?3, final_change_pct = ?4, final_pnl = ?3,
    final_max_change_pct = ?6, token_image_url = ?7, comprehensive_score_at_sell = ?8, macd_signal_at_sell = ?9,
    close_reason = ?10, sell_fees_breakdown = ?11, effective_sell_price = ?12, total_fees_sol = ?13,
    net_pnl = ?14, sell_response_raw = ?15
  WHERE id = ?16 AND status IN ('open', 'partial'))";

// Fixed places, NaN spelt as the report always spelt it.
std::string fixed(double value, int places) {
  // fmt would spell it in lower case.
  if (std::isnan(value)) return "NaN";
  return fmt::format("{:.{}f}", value, places);
}

}  // namespace

runtime::Status Database::close_trade(const std::string& trade_id, double sell_price, double change_pct, double pnl,
                             const std::string& close_reason, const std::optional<std::string>& sell_fees_breakdown,
                             double effective_sell_price, double total_fees_sol, double net_pnl,
                             const std::optional<std::string>& sell_response_raw) {
  // Taken once, so that the close date, the snapshot's timestamp and the reported duration agree.
  const std::int64_t now = runtime::synced_now_ms();
  // The cache is read before the write lock is taken.
  auto mint = get_trade_mint(trade_id);
  // Without a mint there is nothing to look up in the cache, so an unreadable or unknown trade
  // ends here.
  if (!mint) return runtime::make_error(mint.error());
  const CachedScores scores = cached_token_scores(*mint);
  const std::optional<CachedToken> token = get_cached_token_blocking(*mint);
  const std::string category = closure_category(close_reason);

  runtime::Status closed = sql::in_immediate_transaction(db_, [&] {
    return sql::guard([&]() -> runtime::Status {
      SQLite::Statement query(db_, kSelectClosing);
      query.bind(1, trade_id);
      if (!query.executeStep()) return runtime::Status::failure(sql::kNoRows);
      sql::RowReader row(query);
      const std::string steps_text = row.text(0);
      const double stored_max_change = row.real(1);
      const std::optional<std::string> image = row.optional_text(2);
      const std::string status = row.text(3);
      const double total_sold_sol = row.real(4);
      // Columns 5 to 8 in the order of the SELECT: realised profit, remaining tokens, original
      // tokens, SOL amount. Moving a column there means changing these indexes.
      const SoldSoFar sold{row.real(5), row.real(6), row.real(7), row.real(8)};
      // One check covers the reads above it; none of the values may be acted on before it.
      if (!row.ok()) return row.error();
      if (!is_open_status(status)) return not_open_error(trade_id, status);
      // The steps' profit stays; only the tokens still held are this sale's.
      if (is_partly_sold(status, total_sold_sol)) {
        // The arguments cover this last sale alone, while the row must hold the result of the
        // whole trade. The lambda captures by reference, so these assignments also reach the
        // report printed after the transaction.
        const PartlySoldClose whole = partly_sold_close(sold, sell_price, pnl, net_pnl);
        pnl = whole.pnl;
        change_pct = whole.change_pct;
        net_pnl = whole.net_pnl;
      }
      auto steps = parse_steps_json(steps_text);
      if (!steps) return runtime::make_error(steps.error());
      // Shares the transaction with the final update, so the steps are cancelled together with the
      // close.
      store_steps_cancelled(db_, trade_id, std::move(*steps));

      SellSnapshot snapshot;
      snapshot.token = token;
      snapshot.with_candle_indicators = true;
      snapshot.price = sell_price;
      snapshot.timestamp = now;
      // Must be built after the partly sold correction above, or the snapshot would disagree with
      // the columns written beside it.
      snapshot.trade_summary = nlohmann::json{
          {"close_reason", close_reason},
          {"closure_category", category},
          {"final_change_pct", snapshot_number(change_pct)},
          {"final_pnl", snapshot_number(pnl)},
      };
      SQLite::Statement update(db_, kFinalUpdate);
      update.bind(1, sell_price);
      update.bind(2, static_cast<int64_t>(now));
      update.bind(3, pnl);
      update.bind(4, change_pct);
      update.bind(5, sell_snapshot_text(snapshot));
      update.bind(6, highest_change(stored_max_change, change_pct));
      sql::bind_optional(update, 7, image);
      sql::bind_optional(update, 8, scores.comprehensive_score);
      sql::bind_optional(update, 9, scores.macd_signal);
      update.bind(10, close_reason);
      sql::bind_optional(update, 11, sell_fees_breakdown);
      update.bind(12, effective_sell_price);
      update.bind(13, total_fees_sol);
      update.bind(14, net_pnl);
      sql::bind_optional(update, 15, sell_response_raw);
      update.bind(16, trade_id);
      // An update that matches no row is reported as a failure, so the caller is not told of a
      // close that was not written.
      if (update.exec() == 0) return runtime::Status::failure(sql::kNoRows);
      return {};
    });
  });
  if (!closed) return closed;

  // The verdict follows the net result, after fees, while the percentage beside it is change_pct.
  // A loss needs no sign in its format because the number carries its own minus.
  if (net_pnl > 0) {
    utils::print_console_line(fmt::format("   Result: PROFIT (+{} SOL, +{}%)", fixed(net_pnl, 9), fixed(change_pct, 2)));
    utils::print_console_line(fmt::format("   Win! Strategy: {}", category));
  } else if (net_pnl < 0) {
    utils::print_console_line(fmt::format("   Result: LOSS ({} SOL, {}%)", fixed(net_pnl, 9), fixed(change_pct, 2)));
    utils::print_console_line(fmt::format("   Loss. Strategy: {}", category));
  } else {
    utils::print_console_line("   Result: BREAKEVEN (0.000000000 SOL, 0.00%)");
    utils::print_console_line(fmt::format("   Even. Strategy: {}", category));
  }
  if (total_fees_sol > 0) {
    // If the amount cannot be read, 0.1 SOL stands in, so the report still prints. Fees of 0.002
    // SOL on 0.1 SOL show as 2.00%.
    const double amount_sol = get_trade_amount_sol(trade_id).value_or(0.1);
    utils::print_console_line(fmt::format("   Fees paid: {} SOL ({}% of gross)", fixed(total_fees_sol, 6),
                                  fixed(total_fees_sol / amount_sol * 100.0, 2)));
  }
  // An unreadable open date falls back to the closing time, which gives a duration of 0 minutes.
  const std::int64_t opened = get_trade_open_date(trade_id).value_or(now);
  // Integer division drops the started minute, and the hours are derived from that whole number:
  // 5,730,000 ms is 95 minutes, printed as 1.6 hours.
  const std::int64_t minutes = (now - opened) / 60'000;
  utils::print_console_line(fmt::format("   Trade Duration: {} minutes ({} hours)", minutes,
                                fixed(static_cast<double>(minutes) / 60.0, 1)));
  utils::print_console_line(fmt::format("   Opened: {}", runtime::format_timestamp_utc(opened)));
  utils::print_console_line(fmt::format("   Closed: {}", runtime::format_timestamp_utc(now)));
  std::string rule;
  // The line character takes several bytes in UTF-8, so the string is built by appending and not
  // with a repeated char.
  for (int i = 0; i < 40; ++i) rule += "─";
  utils::print_console_line(rule);
  return {};
}

}  // namespace quorvel::database
