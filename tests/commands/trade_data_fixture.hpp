/*
 * Gives command tests a complete backend for each test: a new database file, a pool over it, a
 * dispatcher holding four groups of commands, and a recorder for emitted events. A test seeds rows
 * with the insert helpers, which write beside the pool, runs a command through the dispatcher,
 * then compares the answer, the stored rows and the recorded events. The App, the pool, the
 * statistics service and the emitter are published globally, so SetUp installs them and TearDown
 * takes them back.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "commands/chart_commands.hpp"
#include "commands/pnl_statistics.hpp"
#include "commands/token_queries.hpp"
#include "commands/trade_list_commands.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/follow_up_services.hpp"
#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "stats/portfolio_calculation.hpp"
#include "support/command_call.hpp"
#include "support/data_folder_fixture.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"
#include "support/recording_emitter.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::commands::testing {

using nlohmann::json;

inline constexpr std::int64_t kNow = 1'767'225'600'000;  // 2026-01-01 00:00 UTC
// kNow is a whole multiple of this, so times set whole minutes before it fall exactly on minute
// boundaries.
inline constexpr std::int64_t kMinuteMs = 60'000;

// The trade, statistics, token and chart commands as a page calls them, on a
// fresh database published as the App's pool and the process's pool, with
// the application's emitter recorded and calendar time standing at kNow.
class TradeDataCommandsTest : public config::testing::DataFolderTest {
 protected:
  TradeDataCommandsTest() {
    add_trade_list_commands(dispatcher);
    quorvel::commands::add_pnl_statistics_commands(dispatcher);
    add_token_query_commands(dispatcher);
    add_chart_commands(dispatcher);
  }

  void SetUp() override {
    config::testing::DataFolderTest::SetUp();
    db_path = database::testing::fresh_db_path();
    auto created = database::DatabasePool::create(db_path);
    // A fatal failure here leaves SetUp early; GoogleTest then skips the test body but still runs
    // TearDown, which therefore clears globals that may not have been set.
    ASSERT_TRUE(created.ok()) << created.error();
    pool = std::make_shared<database::DatabasePool>(std::move(created).value());
    publish_app();
    database::set_database_pool(*pool);
    database::set_portfolio_statistics(std::make_shared<stats::PoolPortfolioStatistics>());
    set_event_emitter(events);
  }
  // Undoes SetUp in reverse, so nothing of this test stays published for the next one in the same
  // process, and the base's part goes last.
  void TearDown() override {
    events::set_event_emitter(nullptr);
    database::set_portfolio_statistics(nullptr);
    database::clear_database_pool();
    app_access::clear_global_app();
    config::testing::DataFolderTest::TearDown();
  }

  // Wraps a new App around the current pool. The fixture keeps its own shared pointer, so a test
  // can publish a different App and still reach the working pool.
  void publish_app() {
    app::App app;
    app.db_pool = pool;
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }

  json call(const std::string& command, json args = json::object()) {
    return ::quorvel::testing::call_command(dispatcher, command, std::move(args));
  }
  // Gives the answer as text, for checks on key order and number spelling that a parsed json would
  // lose.
  std::string text(const std::string& command, json args = json::object()) {
    return ::quorvel::testing::answer_text(dispatcher, command, std::move(args));
  }

  void sql(const std::string& statements) const {
    database::testing::exec_beside_pool(db_path, statements);
  }
  // Opens its own connection for each query, so it works even when the App's pool has a closed
  // channel. Values come back as SQL literals: a string keeps its single quotes, a number has
  // none.
  std::string stored(const std::string& select) const {
    auto db = database::testing::raw_connection(db_path);
    return database::testing::quoted(db, select);
  }
  void insert_trade(const std::string& id, const ::quorvel::testing::Columns& columns = {}) const {
    sql(::quorvel::testing::insert_trade_sql(id, columns));
  }
  // One stored stream trade of `mint`.
  void insert_transaction(const std::string& signature, const std::string& mint, const std::string& type,
                          double price, double sol_amount, std::int64_t timestamp, double token_amount = 1000.0) const {
    // The values are spliced in without escaping, so the strings must hold no single quote. Price
    // comes after both amounts in the column list, unlike in the parameters.
    sql(fmt::format("INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
                    "sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, "
                    "timestamp) VALUES ('{}', '{}', 'Trader', '{}', {}, {}, 1.0, 1.0, {}, 30.0, 'pump', {})",
                    signature, mint, type, token_amount, sol_amount, price, timestamp));
  }
  void insert_metadata(const std::string& mint, const std::string& columns = "", const std::string& values = "") const {
    // Extra columns and values are appended as they are, so both must start with a comma and name
    // equally many items, such as ", symbol" with ", 'SYM'".
    sql("INSERT INTO tokens_metadata (mint, uri, fetched_at" + columns + ") VALUES ('" + mint + "', 'ipfs://" + mint +
        "', 5" + values + ")");
  }
  // A new recorder must also be registered, or commands would go on sending to the old one and the
  // new one would stay empty.
  void record_events_afresh() {
    events = std::make_shared<::quorvel::testing::RecordingEmitter>();
    set_event_emitter(events);
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& sent : events->sent()) names.push_back(sent.event);
    return names;
  }

  // Members are destroyed in reverse order of declaration, so the clock and the runtime outlive
  // the dispatcher that spawns on that runtime.
  runtime::ManualWallClock wall{kNow};
  runtime::ScopedRuntime runtime_;
  commands::Dispatcher dispatcher{commands::spawn_on_runtime};
  std::shared_ptr<::quorvel::testing::RecordingEmitter> events =
      std::make_shared<::quorvel::testing::RecordingEmitter>();
  ::quorvel::testing::LogCapture log;
  std::string db_path;
  std::shared_ptr<database::DatabasePool> pool;
};

}  // namespace quorvel::commands::testing
