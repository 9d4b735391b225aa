/*
 * Reads and writes the single global trading row, id 1, and assembles the whole trading
 * configuration as JSON. Saving first checks that the unsigned counts fit SQLite's signed
 * integers, then replaces the row; reading maps the selected columns by position and gives
 * defaults to the later ones when they are NULL. The JSON builder goes through these two and the
 * strategy queries, and writes defaults back where the global row or all strategies are absent, so
 * it is a read that can also write.
 */
#include <cstdint>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "config/trading_configuration.hpp"
#include "database/database.hpp"
#include "database/sql.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/console_line.hpp"

namespace quorvel::database {
namespace {

using config::GlobalTradingConfig;
using config::TakeProfitConfig;
using config::TimeframeMode;

// The reader takes these columns by zero-based position, from buy_amount_sol at 0 to
// manual_trades_auto_sell_enabled at 23, so a column inserted or moved here shifts the indexes
// used in get_global_trading_config.
constexpr const char* kSelectGlobalRow = R"(SELECT buy_amount_sol, max_trades_per_token, max_concurrent_trades,
    stop_loss_pct, take_profit_config, trading_mode, execution_mode, trading_enabled, max_age_minutes,
    max_total_sol_at_risk, trailing_stop_enabled, score_exit_threshold, score_exit_enabled, trailing_retrace_pct,
    min_trailing_protection, min_profit_for_trailing, priority_fee_sol, network_fee_sol, slippage_percentage,
    timeframe_mode, timeframe_seconds, max_spread_percentage, buy_once_only, manual_trades_auto_sell_enabled
  FROM global_trading_config WHERE id = 1)";

// OR REPLACE drops the old row before the new one goes in, so the subquery carries its created_at
// over; with no row yet, COALESCE falls through to ?25 and both times are equal. Placeholders are
// one-based: ?5 is the take-profit text that the SELECT gives at index 4.
constexpr const char* kSaveGlobalRow = R"(INSERT OR REPLACE INTO global_trading_config (id,
    buy_amount_sol, max_trades_per_token, max_concurrent_trades, stop_loss_pct, take_profit_config, trading_mode,
    execution_mode, trading_enabled, max_age_minutes, max_total_sol_at_risk, trailing_stop_enabled,
    score_exit_threshold, score_exit_enabled, trailing_retrace_pct, min_trailing_protection, min_profit_for_trailing,
    priority_fee_sol, network_fee_sol, slippage_percentage, timeframe_mode, timeframe_seconds, max_spread_percentage,
    buy_once_only, manual_trades_auto_sell_enabled, created_at, updated_at)
  VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22,
    ?23, ?24, COALESCE((SELECT created_at FROM global_trading_config WHERE id = 1), ?25), ?25))";

// Any text but exactly "timeframe", and NULL, is live mode.
TimeframeMode timeframe_mode_of(const std::optional<std::string>& stored) {
  return stored == "timeframe" ? TimeframeMode::Timeframe : TimeframeMode::Live;
}

// Counts go into SQLite's signed integers.
runtime::Result<std::int64_t> stored_count(std::uint64_t value, const char* field) {
  // A value above 9223372036854775807 would turn negative in the cast, so it is refused with the
  // field's name in the error.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return runtime::Result<std::int64_t>::failure(fmt::format("{} is too large to store: {}", field, value));
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace

runtime::Result<std::optional<GlobalTradingConfig>> Database::get_global_trading_config() {
  return sql::guard([&]() -> runtime::Result<std::optional<GlobalTradingConfig>> {
    SQLite::Statement query(db_, kSelectGlobalRow);
    // No row is a success with an empty optional, which callers can tell from a failed read.
    if (!query.executeStep()) return std::optional<GlobalTradingConfig>{};
    sql::RowReader row(query);
    GlobalTradingConfig c;
    // The take-profit text is read first; one that does not parse stands for
    // the default settings until the next save.
    const std::string take_profit = row.text(4);
    c.take_profit = TakeProfitConfig::from_json(take_profit).value_or(TakeProfitConfig{});
    c.buy_amount_sol = row.real(0);
    c.max_trades_per_token = row.count(1);
    c.max_concurrent_trades = row.count(2);
    c.stop_loss_pct = row.real(3);
    c.trading_mode = row.text(5);
    c.execution_mode = row.text(6);
    c.trading_enabled = row.flag(7);
    c.max_age_minutes = row.real(8);
    c.max_total_sol_at_risk = row.real(9);
    c.trailing_stop_enabled = row.flag(10);
    // From here on a NULL takes the value given beside it, for example an exit threshold of 40.0,
    // whereas columns 0 to 10 are read with no such fallback.
    c.score_exit_threshold = row.optional_real(11).value_or(40.0);
    c.score_exit_enabled = row.optional_flag(12).value_or(true);
    c.trailing_retrace_pct = row.optional_real(13).value_or(50.0);
    c.min_trailing_protection = row.optional_real(14).value_or(3.0);
    c.min_profit_for_trailing = row.optional_real(15).value_or(35.0);
    c.priority_fee_sol = row.optional_real(16).value_or(0.00005);
    c.network_fee_sol = row.optional_real(17).value_or(0.000005);
    c.slippage_percentage = row.optional_real(18).value_or(1.0);
    c.timeframe_mode = timeframe_mode_of(row.optional_text(19));
    c.timeframe_seconds = row.optional_count(20).value_or(1);
    c.max_spread_percentage = row.optional_real(21).value_or(10.0);
    c.buy_once_only = row.optional_flag(22).value_or(false);
    c.manual_trades_auto_sell_enabled = row.optional_flag(23).value_or(true);
    // Asked once after all the reads: a column that could not be read fails the call, and the
    // partly filled configuration is dropped.
    if (!row.ok()) return row.error();
    return std::optional<GlobalTradingConfig>(std::move(c));
  });
}

runtime::Status Database::save_global_trading_config(const GlobalTradingConfig& c) {
  // Converted before the statement is prepared, so an oversized count leaves the stored row
  // untouched.
  auto max_trades = stored_count(c.max_trades_per_token, "max_trades_per_token");
  auto max_concurrent = stored_count(c.max_concurrent_trades, "max_concurrent_trades");
  auto timeframe_seconds = stored_count(c.timeframe_seconds, "timeframe_seconds");
  for (const auto* count : {&max_trades, &max_concurrent, &timeframe_seconds}) {
    if (!*count) return runtime::make_error(count->error());
  }
  return sql::guard([&] {
    SQLite::Statement insert(db_, kSaveGlobalRow);
    insert.bind(1, c.buy_amount_sol);
    insert.bind(2, *max_trades);
    insert.bind(3, *max_concurrent);
    insert.bind(4, c.stop_loss_pct);
    insert.bind(5, c.take_profit.to_json());
    insert.bind(6, c.trading_mode);
    insert.bind(7, c.execution_mode);
    insert.bind(8, c.trading_enabled);
    insert.bind(9, c.max_age_minutes);
    insert.bind(10, c.max_total_sol_at_risk);
    insert.bind(11, c.trailing_stop_enabled);
    insert.bind(12, c.score_exit_threshold);
    insert.bind(13, c.score_exit_enabled);
    insert.bind(14, c.trailing_retrace_pct);
    insert.bind(15, c.min_trailing_protection);
    insert.bind(16, c.min_profit_for_trailing);
    insert.bind(17, c.priority_fee_sol);
    insert.bind(18, c.network_fee_sol);
    insert.bind(19, c.slippage_percentage);
    // timeframe_mode_of recognises one exact spelling, so a changed text here would read back as
    // live mode.
    insert.bind(20, std::string(config::to_string(c.timeframe_mode)));
    insert.bind(21, *timeframe_seconds);
    insert.bind(22, c.max_spread_percentage);
    insert.bind(23, c.buy_once_only);
    insert.bind(24, c.manual_trades_auto_sell_enabled);
    insert.bind(25, static_cast<int64_t>(runtime::synced_now_ms()));
    insert.exec();
  });
}

runtime::Result<nlohmann::json> Database::get_trading_configuration() {
  auto stored_global = get_global_trading_config();
  if (!stored_global) return runtime::make_error(stored_global.error());
  GlobalTradingConfig global;
  // A missing row leaves `global` at its defaults, which are also stored; that save's result is
  // ignored, so the answer carries the defaults even when the write fails.
  if (*stored_global) {
    global = std::move(**stored_global);
  } else {
    (void)save_global_trading_config(global);
  }

  auto stored_active = get_active_strategy();
  std::string active;
  // A failed read and an absent choice are handled alike: 'rsi' goes into the answer but is not
  // stored, so the next call falls back again unless a strategy has been set.
  if (stored_active && *stored_active) {
    active = std::move(**stored_active);
  } else {
    utils::print_console_line("⚠️ [DB-GET-CONFIG] No active strategy in DB, falling back to 'rsi'");
    active = "rsi";
  }

  auto rows = get_all_strategy_configs();
  if (!rows) return runtime::make_error(rows.error());
  std::map<std::string, config::StrategyParameters> strategies(rows->begin(), rows->end());
  // Only a wholly empty table is refilled; one stored strategy is enough to keep the defaults out.
  if (strategies.empty()) {
    for (auto& [name, parameters] : config::default_strategy_configs().strategies) {
      (void)save_strategy_config(name, parameters);
      // The save comes first because the move may leave the parameters empty.
      strategies.emplace(name, std::move(parameters));
    }
  }

  nlohmann::json strategy_configs = nlohmann::json::object();
  for (const auto& [name, parameters] : strategies) strategy_configs[name] = parameters.to_value();
  return nlohmann::json{{"active_strategy", active},
                        {"global_config", global.to_value()},
                        {"strategy_configs", std::move(strategy_configs)}};
}

}  // namespace quorvel::database
