/*
 * Stores strategy settings and the choice of the active strategy, and reads them back. Each method
 * prepares its own statement inside sql::guard. Both readers of settings go through parameters_of,
 * which parses the custom parameters from their JSON text, and save_strategy_config writes that
 * text. A missing row gives an empty result, while an unreadable one is an error.
 */
#include <fmt/format.h>

#include "database/database.hpp"
#include "database/sql.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::database {
namespace {

using config::StrategyParameters;

// Stored parameters that do not parse fail the read as a column-type error
// naming the parser's message.
runtime::Result<nlohmann::json> parse_custom_params(sql::RowReader& row, int index) {
  const std::string text = row.text(index);
  // A column that could not be read reports its own error, not a parse error about whatever text
  // came back.
  if (!row.ok()) return row.error();
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return runtime::make_error(fmt::format("Invalid column type Text at index: {}, name: JSON parse error: {}", index, e.what()));
  }
}

// Parameters from a row: the custom parameters at `params_index` are read
// before the threshold, so a broken JSON text is the error reported.
runtime::Result<StrategyParameters> parameters_of(SQLite::Statement& query, int threshold_index, int params_index) {
  sql::RowReader row(query);
  auto params = parse_custom_params(row, params_index);
  if (!params) return runtime::make_error(params.error());
  StrategyParameters parameters{row.real(threshold_index), std::move(*params)};
  // The reader records a failed threshold read instead of returning it, so it has to be asked
  // before the parameters go out.
  if (!row.ok()) return row.error();
  return parameters;
}

}  // namespace

runtime::Result<std::optional<std::string>> Database::get_active_strategy() {
  return sql::guard([&]() -> runtime::Result<std::optional<std::string>> {
    SQLite::Statement query(db_, "SELECT strategy_name FROM active_strategy WHERE id = 1");
    // No row is a success with an empty optional, so callers can tell "none set" from a failed
    // read.
    if (!query.executeStep()) return std::optional<std::string>{};
    auto name = sql::text_column(query, 0);
    if (!name) return runtime::make_error(name.error());
    return std::optional<std::string>(std::move(*name));
  });
}

runtime::Status Database::set_active_strategy(const std::string& name) {
  return sql::guard([&] {
    // Writing under id 1, the same id that get_active_strategy reads, replaces the previous
    // choice; this relies on id being unique in the table.
    SQLite::Statement insert(db_,
                             "INSERT OR REPLACE INTO active_strategy (id, strategy_name, updated_at) VALUES (1, ?1, ?2)");
    insert.bind(1, name);
    insert.bind(2, static_cast<int64_t>(runtime::synced_now_ms()));
    insert.exec();
  });
}

runtime::Result<std::optional<StrategyParameters>> Database::get_strategy_config(const std::string& name) {
  return sql::guard([&]() -> runtime::Result<std::optional<StrategyParameters>> {
    SQLite::Statement query(db_,
                            "SELECT entry_threshold, custom_params FROM strategy_configs WHERE strategy_name = ?1");
    query.bind(1, name);
    if (!query.executeStep()) return std::optional<StrategyParameters>{};
    auto parameters = parameters_of(query, 0, 1);
    if (!parameters) return runtime::make_error(parameters.error());
    return std::optional<StrategyParameters>(std::move(*parameters));
  });
}

runtime::Result<std::vector<std::pair<std::string, StrategyParameters>>> Database::get_all_strategy_configs() {
  using Rows = std::vector<std::pair<std::string, StrategyParameters>>;
  return sql::guard([&]() -> runtime::Result<Rows> {
    Rows rows;
    SQLite::Statement query(
        db_, "SELECT strategy_name, entry_threshold, custom_params FROM strategy_configs ORDER BY strategy_name");
    while (query.executeStep()) {
      auto name = sql::text_column(query, 0);
      if (!name) return runtime::make_error(name.error());
      auto parameters = parameters_of(query, 1, 2);
      // One unreadable row fails the whole list, and the rows gathered so far are dropped.
      if (!parameters) return runtime::make_error(parameters.error());
      rows.emplace_back(std::move(*name), std::move(*parameters));
    }
    return rows;
  });
}

runtime::Status Database::save_strategy_config(const std::string& name, const StrategyParameters& parameters) {
  return sql::guard([&] {
    // One clock reading serves both times, so a first save has equal created_at and updated_at.
    const auto now = static_cast<int64_t>(runtime::synced_now_ms());
    // Compact, members in ascending order; throws on text that is not UTF-8.
    const std::string custom_params = parameters.custom_params.dump();
    // REPLACE removes the old row, so the subselect fetches its created_at to carry it over; a
    // name without a row takes ?4. Saved at 100 and again at 250, a strategy ends with created_at
    // 100 and updated_at 250.
    SQLite::Statement insert(db_, R"(INSERT OR REPLACE INTO strategy_configs
        (strategy_name, entry_threshold, custom_params, created_at, updated_at)
      VALUES (?1, ?2, ?3, COALESCE((SELECT created_at FROM strategy_configs WHERE strategy_name = ?1), ?4), ?5))");
    insert.bind(1, name);
    insert.bind(2, parameters.entry_threshold);
    insert.bind(3, custom_params);
    insert.bind(4, now);
    insert.bind(5, now);
    insert.exec();
  });
}

}  // namespace quorvel::database
