/*
 * Runs the clear_all_database_data command against a real database file and checks the rows, the
 * token cache, the loading state, the emitted events and the log. The command deletes through the
 * App's pool, restarts the loading state, sends three events and answers, while a background
 * reload waits one second on the clock. The manual clock holds that reload back, so a test can
 * look at the state just after the clear and then advance time to let the loading finish. The App,
 * pool, cache, emitter and loading state are process-wide, so SetUp publishes them and TearDown
 * takes them down.
 */
#include "commands/data_reset.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "commands/token_panel_commands.hpp"
#include "config/initial_loading_state.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/command_call.hpp"
#include "support/data_folder_fixture.hpp"
#include "support/db_files.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/operation_channels.hpp"
#include "support/recording_emitter.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using ::quorvel::testing::eventually;

constexpr const char* kCleared = "All database data cleared successfully";

// A database with one token, its stored trade and a trade, behind the App
// and the process's pool, with one cached token, the loading finished and
// the runtime on a manual clock.
class ClearAllDataTest : public config::testing::DataFolderTest {
 protected:
  ClearAllDataTest() { add_token_panel_commands(dispatcher_, std::make_shared<backtesting::OptimizerState>()); }

  void SetUp() override {
    config::testing::DataFolderTest::SetUp();
    path_ = database::testing::fresh_db_path();
    auto created = database::DatabasePool::create(path_);
    ASSERT_TRUE(created.ok()) << created.error();
    pool_ = std::make_shared<database::DatabasePool>(std::move(created).value());
    publish_app(pool_);
    database::set_database_pool(*pool_);
    cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(*pool_));
    // Starting from a finished loading means that phase 0 and an incomplete state after the
    // command can only come from the command's own restart.
    config::finish_initial_loading();
    set_event_emitter(events_);
    database::testing::exec_beside_pool(
        path_,
        "INSERT INTO tokens_metadata (mint, uri, fetched_at) VALUES ('Mint1', 'ipfs://Mint1', 5);"
        "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, sol_amount, "
        "v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp) VALUES "
        "('Sig1', 'Mint1', 'Trader', 'buy', 1, 1, 1, 1, 1, 1, 'pump', 1);" +
            ::quorvel::testing::insert_trade_sql("t1"));
    // Cached11 exists in the cache but not in the database, so its disappearance shows that the
    // cache itself was emptied.
    records::TokenData cached;
    cached.mint = "Cached11";
    runtime::block_on(cache::insert_cached_token("Cached11", cached));
  }
  // The tests can leave a restarted loading, a missing emitter or a swapped pool behind, so the
  // process-wide state is settled or cleared here.
  void TearDown() override {
    events::set_event_emitter(nullptr);
    runtime::block_on(cache::clear_token_cache());
    config::finish_initial_loading();
    cache::set_pool_token_store_reads(nullptr);
    database::clear_database_pool();
    app_access::clear_global_app();
    dropper_.reset();  // ends with the App's pool
    config::testing::DataFolderTest::TearDown();
  }

  // Replaces whatever App is published with one that has just this pool, which lets a test swap in
  // a failing pool halfway.
  static void publish_app(std::shared_ptr<database::DatabasePool> pool) {
    app::App app;
    app.db_pool = std::move(pool);
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }

  json call(const std::string& command) { return ::quorvel::testing::call_command(dispatcher_, command); }
  std::int64_t rows(const std::string& table) const {
    auto db = database::testing::raw_connection(path_);
    return db.execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
  }
  bool cached() { return runtime::block_on(cache::get_cached_token("Cached11")).has_value(); }
  // Moves the clock past the reload's one-second wait once it is parked.
  void pass_the_reload_wait() {
    // A manual clock moves only when told to. Advancing before the reload has begun its sleep
    // would leave it with a deadline one second past the new time, and nothing would wake it.
    ASSERT_TRUE(eventually([&] { return clock_.next_deadline_in() == std::chrono::seconds(1); }));
    clock_.advance(std::chrono::seconds(1));
  }

  // The clock is declared before the runtime, and the runtime before the dispatcher, because
  // members are destroyed in reverse order and the later ones use the earlier.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  commands::Dispatcher dispatcher_{commands::spawn_on_runtime};
  std::shared_ptr<::quorvel::testing::RecordingEmitter> events_ =
      std::make_shared<::quorvel::testing::RecordingEmitter>();
  std::string path_;
  std::shared_ptr<database::DatabasePool> pool_;
  std::optional<database::testing::OperationWorker> dropper_;
};

// Gives names.size() when the event was not sent, so a missing event sorts after those present.
std::size_t first_index(const std::vector<std::string>& names, const std::string& event) {
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), event) - names.begin());
}

TEST_F(ClearAllDataTest, EverythingIsDeletedThenTheProgramLoadsAfresh) {
  ::quorvel::testing::LogCapture logs;
  EXPECT_EQ(call("clear_all_database_data"), (json{{"ok", kCleared}}));
  for (const char* table : {"trades", "raw_transactions", "tokens_metadata"}) EXPECT_EQ(rows(table), 0) << table;
  // The reload is parked on the stopped clock, so the restarted state can be read here without a
  // race.
  EXPECT_EQ(config::initial_loading_state().phase(), 0);
  EXPECT_FALSE(config::initial_loading_state().is_complete());
  EXPECT_TRUE(eventually([&] { return !cached(); })) << "the cache is reset";

  const auto sent = events_->sent();
  const auto names = ::quorvel::testing::event_names(sent);
  const std::size_t reset = first_index(names, "global-cache-reset");
  const std::size_t cache_cleared = first_index(names, "cache-cleared");
  const std::size_t trades_cleared = first_index(names, "trades-cleared");
  // With a missing event at names.size(), this bound on the last one and the two strict
  // comparisons below together require that the three were sent, in this order.
  ASSERT_LT(trades_cleared, names.size());
  EXPECT_LT(reset, cache_cleared);
  EXPECT_LT(cache_cleared, trades_cleared);
  EXPECT_EQ(sent[reset].value["action"], "clear_all_data");
  EXPECT_EQ(sent[reset].value["affected"], json({"tokens", "trades", "transactions", "metadata", "stats"}));
  EXPECT_EQ(sent[cache_cleared].value["tokens"], json::array());
  EXPECT_EQ(sent[cache_cleared].value["count"], 0);
  EXPECT_EQ(sent[trades_cleared].value["trades"], json::array());
  for (const std::size_t i : {reset, cache_cleared, trades_cleared}) {
    EXPECT_TRUE(sent[i].value["timestamp"].is_number_integer()) << names[i];
    EXPECT_EQ(sent[i].value.size(), 3u) << names[i];
  }

  pass_the_reload_wait();
  ASSERT_TRUE(eventually([] { return config::initial_loading_state().is_complete(); }));
  EXPECT_EQ(config::initial_loading_state().phase(), 3);
  EXPECT_TRUE(logs.contains("💾 [INITIAL-LOADING] Phase cache"));
  EXPECT_TRUE(logs.contains("✅ [INITIAL-LOADING] Initialisation terminée"));
}

// The front end may be gone or failing: the reset happens all the same.
TEST_F(ClearAllDataTest, WithoutAFrontEndOrWithAFailingOneTheDataIsStillReset) {
  events::set_event_emitter(nullptr);
  EXPECT_EQ(call("clear_all_database_data"), (json{{"ok", kCleared}}));
  for (const char* table : {"trades", "raw_transactions", "tokens_metadata"}) EXPECT_EQ(rows(table), 0) << table;
  EXPECT_EQ(config::initial_loading_state().phase(), 0);
  EXPECT_FALSE(config::initial_loading_state().is_complete());
  EXPECT_TRUE(eventually([&] { return !cached(); }));
  EXPECT_TRUE(events_->sent().empty());

  set_event_emitter(events_);
  events_->fail_event("global-cache-reset", "window gone");
  ::quorvel::testing::LogCapture logs;
  // The tables are already empty at this point; the clear still succeeds, and the refused event
  // costs one warning.
  EXPECT_EQ(call("clear_all_database_data"), (json{{"ok", kCleared}}));
  EXPECT_TRUE(logs.contains(
      "WARN  quorvel_v2_lib::modules::commands] Failed to emit global-cache-reset event: window gone"));
  const auto names = ::quorvel::testing::event_names(events_->sent());
  EXPECT_LT(first_index(names, "trades-cleared"), names.size()) << "the other events still go";
}

TEST_F(ClearAllDataTest, AFailedReloadForceStopsTheLoading) {
  ::quorvel::testing::LogCapture logs;
  ASSERT_EQ(call("clear_all_database_data"), (json{{"ok", kCleared}}));
  // Taken away after the answer and before the clock moves, so the delete succeeds and it is the
  // later reload that meets a missing store.
  cache::set_pool_token_store_reads(nullptr);
  pass_the_reload_wait();
  ASSERT_TRUE(eventually([] { return config::initial_loading_state().is_complete(); }));
  // Forced or normal, the loading ends complete and in phase 3, so the log lines are what tell the
  // two endings apart.
  EXPECT_EQ(config::initial_loading_state().phase(), 3);
  EXPECT_TRUE(logs.contains(
      "ERROR quorvel_v2_lib::modules::commands] Failed to reinitialize cache after clear all data: Database pool not available"));
  EXPECT_TRUE(logs.contains("⚠️ [INITIAL-LOADING] Arrêt forcé de l'initialisation"));
}

TEST_F(ClearAllDataTest, TwoClearsInARowBothDeleteAndTheLoadingEnds) {
  EXPECT_EQ(call("clear_all_database_data"), (json{{"ok", kCleared}}));
  EXPECT_EQ(call("clear_all_database_data"), (json{{"ok", kCleared}}));
  EXPECT_EQ(::quorvel::testing::count_of(events_->sent(), "global-cache-reset"), 2u);
  // Both reloads must be asleep before time moves: with one parked and the other still on its way,
  // a single advance would wake just the first.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() >= 2 && clock_.next_deadline_in() == std::chrono::seconds(1); }));
  clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(eventually([] { return config::initial_loading_state().is_complete(); }));
  EXPECT_EQ(rows("tokens_metadata"), 0);
}

// The cases run in order on one database. The first leaves the rows in place, so the second can
// start from them.
TEST_F(ClearAllDataTest, AFailedDeleteDoesNothingElse) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"a write worker that drops the answer",
       [this] {
         // Writes go to a worker that drops the reply while reads still use the real pool, so the
         // command meets a lost answer and not a closed channel.
         dropper_.emplace();
         publish_app(std::make_shared<database::DatabasePool>(dropper_->sender(), pool_->read_tx()));
       },
       "ClearAllData response dropped"},
      {"a delete the database refuses",
       [this] {
         // The real pool has to come back first, or the delete would not get as far as the
         // trigger.
         publish_app(pool_);
         database::testing::exec_beside_pool(
             path_,
             "CREATE TRIGGER keep_trades BEFORE DELETE ON trades BEGIN SELECT RAISE(ABORT, 'trades are kept'); END;");
       },
       "Clear all data failed: trades are kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(call("clear_all_database_data"), (json{{"err", c.error}}));
    // The trigger concerns trades alone, yet the other two tables keep their row as well: a
    // refused clear deletes nothing from them.
    EXPECT_EQ(rows("raw_transactions"), 1);
    EXPECT_EQ(rows("tokens_metadata"), 1);
    EXPECT_TRUE(events_->sent().empty());
    EXPECT_TRUE(config::initial_loading_state().is_complete()) << "the loading is not restarted";
    EXPECT_TRUE(cached());
  }
}

// The process's pool is still published here, which shows that the command finds its database
// through the App.
TEST_F(ClearAllDataTest, WithoutTheAppNothingIsTouched) {
  app_access::clear_global_app();
  EXPECT_EQ(call("clear_all_database_data"), (json{{"err", "App not initialized"}}));
  EXPECT_EQ(rows("trades"), 1);
  EXPECT_EQ(rows("tokens_metadata"), 1);
}

}  // namespace
}  // namespace quorvel::commands
