/*
 * Opens a SQLite database read-only, turns each row of its trades table into a StoredTrade, and
 * lists the contradictions found in one such row. The handle from open_untouched goes to
 * read_stored_trades, and each entry of the resulting map can then go to row_faults, which works
 * on copied values and needs no database. Steps text that does not parse does not stop the
 * reading: the trade gets an empty step list, and row_faults finds the problem by parsing the kept
 * text again.
 */
#pragma once

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "records/trade_step.hpp"

// The trades of a data folder as a kill left them, read without changing a
// byte of the folder, and what must hold of each row whatever moment the
// kill chose.
namespace quorvel::testing {

// A database file opened for reading only, with no checkpoint on close: the
// next start of the binary finds the write-ahead log as it was.
inline SQLite::Database open_untouched(const std::filesystem::path& file) {
  // Without a create flag a missing file makes the constructor throw instead of leaving a new,
  // empty database behind.
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  // In WAL mode the last connection to close normally checkpoints the log and removes it. The 1
  // turns that off for this handle, and the nullptr says that the resulting setting is not wanted
  // back.
  sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return db;
}

// One row, copied out of the database. The optional fields keep NULL apart from a written value,
// which row_faults depends on: a sell_price of 0.0 counts as written.
struct StoredTrade {
  std::string status;
  std::string mint;
  std::string mode;
  bool automatic = false;
  std::optional<double> sell_price;
  std::optional<std::int64_t> close_date;
  std::optional<std::string> close_reason;
  double buy_price = 0.0;
  double original_tokens = 0.0;
  double remaining_tokens = 0.0;
  double total_sold_sol = 0.0;
  std::optional<std::string> signature;
  // Kept beside `steps` because an empty list there can mean either "[]" or text that failed to
  // parse.
  std::string steps_text;
  std::vector<records::TradeStep> steps;

  std::size_t executed_steps() const {
    std::size_t n = 0;
    // The comparison adds 0 or 1, so the statuses executed, pending, executed give 2.
    for (const auto& step : steps) n += step.status == "executed";
    return n;
  }
};

// The map is keyed by the id column, so iteration follows the text order of the ids and not the
// order of the rows.
inline std::map<std::string, StoredTrade> read_stored_trades(SQLite::Database& db) {
  // The column numbers used below are positions in this SELECT, from 0 for id to 13 for the steps,
  // so both must change together. A NULL steps_json is read as an empty list and is therefore no
  // fault.
  SQLite::Statement rows(db,
                         "SELECT id, status, mint, mode, auto, sell_price, close_date, close_reason, buy_price, "
                         "original_token_amount, remaining_token_amount, total_sold_sol, signature, "
                         "COALESCE(steps_json, '[]') FROM trades");
  std::map<std::string, StoredTrade> trades;
  while (rows.executeStep()) {
    StoredTrade t;
    // SQLite converts NULL to 0.0 or an empty string when asked for a number or text, so both
    // helpers test for NULL first. They read the row the statement stands on at the time of the
    // call.
    const auto optional_real = [&](int column) {
      return rows.getColumn(column).isNull() ? std::nullopt : std::optional<double>(rows.getColumn(column).getDouble());
    };
    const auto optional_text = [&](int column) {
      return rows.getColumn(column).isNull() ? std::nullopt
                                             : std::optional<std::string>(rows.getColumn(column).getString());
    };
    t.status = rows.getColumn(1).getString();
    t.mint = rows.getColumn(2).getString();
    t.mode = rows.getColumn(3).getString();
    t.automatic = rows.getColumn(4).getInt() != 0;
    t.sell_price = optional_real(5);
    if (!rows.getColumn(6).isNull()) t.close_date = rows.getColumn(6).getInt64();
    t.close_reason = optional_text(7);
    t.buy_price = rows.getColumn(8).getDouble();
    t.original_tokens = rows.getColumn(9).getDouble();
    t.remaining_tokens = rows.getColumn(10).getDouble();
    t.total_sold_sol = rows.getColumn(11).getDouble();
    t.signature = optional_text(12);
    t.steps_text = rows.getColumn(13).getString();
    auto steps = records::TradeStep::deserialize_list(t.steps_text);
    if (steps.ok()) t.steps = std::move(steps).value();
    // The id is read here as the key; emplace would keep the first row if an id came twice.
    trades.emplace(rows.getColumn(0).getString(), std::move(t));
  }
  return trades;
}

// What is wrong with one row: a status its columns or steps contradict, a
// step half recorded, sales that do not add up. Empty when it is sound.
inline std::vector<std::string> row_faults(const StoredTrade& t) {
  // Faults are gathered rather than returned at the first one, so a single bad row shows
  // everything wrong with it.
  std::vector<std::string> faults;
  const auto fault = [&](std::string text) { faults.push_back(std::move(text)); };
  if (t.status != "open" && t.status != "partial" && t.status != "closed") fault("status " + t.status);
  if (t.mode != "simulation") fault("mode " + t.mode);
  // A closed trade needs all three columns. The opposite check below looks at the date and price
  // and leaves a lone close_reason unreported.
  if (t.status == "closed" && (!t.close_date || !t.sell_price || !t.close_reason)) {
    fault("closed without its close columns");
  }
  if (t.status != "closed" && (t.close_date || t.sell_price)) fault(t.status + " with close columns written");
  if (!records::TradeStep::deserialize_list(t.steps_text).ok()) fault("steps unreadable: " + t.steps_text);
  double sold_tokens = 0.0;
  double sold_sol = 0.0;
  std::size_t pending = 0;
  for (const records::TradeStep& step : t.steps) {
    // With some of the four fields set and others not, both flags are false, so a half-written
    // sale is a fault whether the step says executed, pending or cancelled.
    const bool recorded = step.sell_price && step.sell_amount_sol && step.sell_token_amount && step.executed_at;
    const bool blank = !step.sell_price && !step.sell_amount_sol && !step.sell_token_amount && !step.executed_at;
    if (step.status == "executed") {
      if (!recorded) fault("step " + step.id + " executed without its sale");
      // A missing amount has been reported just above; counting it as zero lets the sums go on.
      sold_tokens += step.sell_token_amount.value_or(0.0);
      sold_sol += step.sell_amount_sol.value_or(0.0);
    } else if (step.status == "pending" || step.status == "cancelled") {
      if (!blank) fault("step " + step.id + " " + step.status + " with a sale written");
      pending += step.status == "pending";
    } else {
      fault("step " + step.id + " status " + step.status);
    }
  }
  // Open allows no executed step, partial needs at least one executed and one pending, and closed
  // allows none pending. Cancelled steps count towards neither number, so a closed trade may hold
  // them.
  const std::size_t executed = t.executed_steps();
  if (t.status == "open" && executed > 0) fault("open with executed steps");
  if (t.status == "partial" && (executed == 0 || pending == 0)) fault("partial without a step sold and one to sell");
  if (t.status == "closed" && pending > 0) fault("closed with pending steps");
  // The tolerance is relative above 1 and absolute below it. For 1000 it is 1e-6, so 1000.0000005
  // is near; for 0.5 it is 1e-9, so 0.500000002 is not.
  const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)}); };
  if (executed > 0 && !near(t.total_sold_sol, sold_sol)) {
    fault("total sold " + std::to_string(t.total_sold_sol) + " SOL, steps " + std::to_string(sold_sol));
  }
  // With 1000 tokens bought and two executed steps of 250 each, a partial trade must still hold
  // 500.
  if (t.status == "partial" && !near(t.remaining_tokens, t.original_tokens - sold_tokens)) {
    fault("holds " + std::to_string(t.remaining_tokens) + " tokens of " + std::to_string(t.original_tokens) +
          " after selling " + std::to_string(sold_tokens));
  }
  return faults;
}

}  // namespace quorvel::testing
