/*
 * Tests how the App object is built and published, and the start-up sequence around it. The object
 * and its pool go into process-wide cells that the tests inspect, along with log lines, printed
 * text, page events and the files in the data directory. The first group runs on the ordinary
 * clock and calls App::create or one of the initialisation entry points. The second group runs
 * under a manual clock, which the test thread must move on while spawned tasks sleep. An
 * application handle has to be set before an entry point can publish the object.
 */
#include "app/initialization.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app_access/app_handle_cell.hpp"
#include "app_access/global_app.hpp"
#include "app_access/init_app.hpp"
#include "app_access/state.hpp"
#include "cache/token_sources.hpp"
#include "clock_drive.hpp"
#include "commands/startup_maintenance_commands.hpp"
#include "database/pool/follow_up_services.hpp"
#include "database/pool/global_pool.hpp"
#include "fakes/http_server.hpp"
#include "runtime/join.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "shell/builder.hpp"
#include "support/command_call.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/log_order.hpp"
#include "support/served_app.hpp"
#include "support/text_lines.hpp"
#include "trading/sell/close_notifier.hpp"
#include "trading/sell/orphan_tracker.hpp"
#include "wallet/balance_service.hpp"

// The cells these tests fill are process-wide and never emptied again: each
// test runs in a process of its own (tests/CMakeLists.txt names the suite).
namespace quorvel::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// QUORVEL_DATA_DIR must be set: the path is built straight from the pointer that getenv returns.
fs::path test_data_dir() { return std::getenv("QUORVEL_DATA_DIR"); }

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the code under test reads it.
void write_settings_file(const std::string& content) { std::ofstream(test_data_dir() / "settings.conf") << content; }

class InitializationTest : public ::testing::Test {
 protected:
  runtime::ScopedRuntime runtime_;
};

// Checks the precondition of the build: with no handle set, the call fails with its fixed text and
// the cell stays empty. The getters then answer null and do not fail.
TEST_F(InitializationTest, WithoutAnApplicationHandleNothingIsPublished) {
  ASSERT_FALSE(app_access::get_app_handle());
  const auto outcome = runtime::block_on(initialize_legacy_app());
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), kNoAppHandleText);
  EXPECT_FALSE(app_access::get_global_app());
  EXPECT_EQ(app_access::get_sol_price_source(), nullptr);
  EXPECT_EQ(app_access::get_balance_service(), nullptr);
}

// Four initialisations started together must agree on one object: a single run reports that it
// built it, and the others that it was already there.
TEST_F(InitializationTest, ConcurrentInitialisationsBuildOneObject) {
  quorvel::testing::ServedApp served{shell::Builder()};
  app_access::set_app_handle(served.app->handle());
  // The tasks are collected first and joined afterwards, so that they compete for the build and do
  // not follow one another.
  std::vector<runtime::Task<runtime::Result<std::string>>> runs;
  for (int i = 0; i < 4; ++i) runs.push_back(initialize_legacy_app());
  const auto outcomes = runtime::block_on(runtime::join_all(std::move(runs)));
  std::vector<std::string> texts;
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    texts.push_back(*outcome);
  }
  // Which run wins is not fixed. Sorting the texts makes the comparison independent of it.
  std::sort(texts.begin(), texts.end());
  EXPECT_THAT(texts, ElementsAre(kAlreadyInitializedText, kAlreadyInitializedText, kAlreadyInitializedText,
                                 kInitializedText));
  const auto published = app_access::get_global_app();
  ASSERT_TRUE(published);
  // Kept to show at the end that later runs do not publish again.
  const std::int64_t first_publication = *app_access::APP_INIT_TIME.get();
  // The getters read the published parts, and answer none while the object is locked.
  {
    // The lock is held by this thread while the getters are called. They return null at once and
    // do not wait; a waiting getter would hang here.
    auto guard = (*published)->try_lock();
    ASSERT_TRUE(guard);
    EXPECT_EQ(app_access::get_sol_price_source(), nullptr);
    EXPECT_EQ(app_access::get_balance_service(), nullptr);
    // Copied under the lock, to be compared with what the getters give once it is free.
    const auto price = (*guard)->sol_price;
    const auto service = (*guard)->balance_service;
    // Releases the lock before the end of the block, as the getters below need it.
    guard.reset();
    EXPECT_EQ(app_access::get_sol_price_source(), price);
    EXPECT_EQ(app_access::get_balance_service(), service);
    EXPECT_TRUE(service);
  }

  const auto again = runtime::block_on(initialize_legacy_app());
  // A failed run would compare as an empty text here and so fail the check.
  EXPECT_EQ(again.value_or(""), kAlreadyInitializedText);
  EXPECT_EQ(app_access::get_global_app(), published);

  // The first-run setup's build keeps the object published meanwhile.
  runtime::block_on(run_post_setup_initialization());
  EXPECT_EQ(app_access::get_global_app(), published);
  // An unchanged time shows that the setup's run did not record a second publication.
  EXPECT_EQ(*app_access::APP_INIT_TIME.get(), first_publication);
  EXPECT_TRUE(fs::exists(test_data_dir() / "quorvel.db"));
}

// The same once-only rule, seen through the init_app command: the first call answers that it built
// the object, the second that it exists, and both are successes to the page.
TEST_F(InitializationTest, TheCommandBuildsOnceThenDeclines) {
  quorvel::testing::ServedApp served{shell::Builder()};
  app_access::set_app_handle(served.app->handle());
  commands::Dispatcher dispatcher(commands::spawn_on_runtime);
  commands::add_startup_maintenance_commands(dispatcher);
  EXPECT_EQ(quorvel::testing::call_command(dispatcher, "init_app"), (nlohmann::json{{"ok", kInitializedText}}));
  const auto published = app_access::get_global_app();
  ASSERT_TRUE(published);
  EXPECT_EQ(quorvel::testing::call_command(dispatcher, "init_app"), (nlohmann::json{{"ok", kAlreadyInitializedText}}));
  EXPECT_EQ(app_access::get_global_app(), published);
}

// The counterpart of the run above that found an object: here none is published yet, so the
// setup's own initialisation has to build it.
TEST_F(InitializationTest, ASetupBuildsWhenTheStartUpLeftItToIt) {
  quorvel::testing::ServedApp served{shell::Builder()};
  app_access::set_app_handle(served.app->handle());
  quorvel::testing::LogCapture log;
  runtime::block_on(run_post_setup_initialization());
  EXPECT_TRUE(app_access::get_global_app());
  // Exactly one line, so the pool was stored by a single build.
  EXPECT_EQ(log.count("✅ [APP-INIT] Database pool stored globally"), 1u);
}

// The page follows the build through events. They must come in the order of the steps, all within
// phase 1 and under the same message, with only the details changing.
TEST_F(InitializationTest, TheLoadingStepsReachThePageInTheirOrder) {
  quorvel::testing::ServedApp served{shell::Builder()};
  app_access::set_app_handle(served.app->handle());
  std::mutex mutex;
  std::vector<nlohmann::json> steps;
  // The listener refers to the locals above, and it may be called on a runtime thread, so the list
  // is filled under the mutex.
  served.app->handle().listen("initial-loading-state-change", [&](const std::string& payload) {
    std::lock_guard lock(mutex);
    steps.push_back(nlohmann::json::parse(payload));
  });
  const auto built = runtime::block_on(App::create());
  ASSERT_TRUE(built.ok()) << built.error();
  std::vector<std::string> details;
  for (const auto& step : steps) {
    // An event leaves out the fields that do not apply: the keys for progress and error must be
    // absent, not null.
    EXPECT_EQ(step.at("phase"), 1);
    EXPECT_EQ(step.at("message"), "Loading Database");
    EXPECT_FALSE(step.contains("progress"));
    EXPECT_FALSE(step.contains("error"));
    details.push_back(step.at("details"));
  }
  EXPECT_THAT(details, ElementsAre("Creating database pool...", "Initializing trading client...",
                                   "Setting up WebSocket connections...", "Initializing balance service..."));
}

// Follows one App::create through its output and its parts, then builds a second time over the
// same files to show that the archive keeps its rows.
TEST_F(InitializationTest, TheObjectHoldsTheArchiveTheLedgerAndThePrice) {
  // The archive has to be new, so that the run goes through creating the file and its tables. A
  // missing file is no error here.
  fs::remove_all(test_data_dir() / "rugpulls.db");
  ::testing::internal::CaptureStdout();
  // The archive's messages are split between standard output and the log, so both are captured
  // around the same build.
  quorvel::testing::LogCapture log;
  auto built = runtime::block_on(App::create());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(built.ok()) << built.error();
  testing::expect_in_order(testing::lines_of(printed),
                           {"🔧 [APP-INIT] Initializing rug pulls database...",
                            "🚨 [RUG-DB] Opening rugpulls database at: " + (test_data_dir() / "rugpulls.db").string(),
                            "🔧 [RUG-DB] Opening connection...", "🔧 [RUG-DB] Setting PRAGMA...",
                            "🔧 [RUG-DB] Creating tables...", "✅ [RUG-DB] Rugpulls database initialized successfully",
                            "✅ [APP-INIT] Rug pulls database initialized successfully"});
  testing::expect_in_order(log.lines(), {"✅ [RUG-DB] Tables created successfully",
                                         "✅ [APP-INIT] Rug pulls database initialized - permanent archive ready"});
  // The line that carries the path goes to standard output only.
  EXPECT_FALSE(log.contains("[RUG-DB] Opening"));
  // Masked with all permission bits, the result must be exactly read and write for the owner:
  // group and others get nothing.
  EXPECT_EQ(fs::status(test_data_dir() / "rugpulls.db").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_TRUE(built->balance_service);
  const auto balance = runtime::block_on(built->balance_service->get_balance("default"));
  ASSERT_TRUE(balance.ok()) << balance.error();
  // Lamports are given as decimal text. One SOL is 1,000,000,000 lamports, so this is a balance of
  // 10 SOL.
  EXPECT_EQ(balance->available_lamports, "10000000000");
  ASSERT_TRUE(built->sol_price);
  // The price that the source holds straight after a build.
  EXPECT_EQ(runtime::block_on(built->sol_price->sol_usd_price()), 150.0);
  // The build also connects the database side to the sell engine by installing its close notifier;
  // the cast checks the concrete type.
  EXPECT_TRUE(std::dynamic_pointer_cast<trading::SellEngineCloseNotifier>(database::get_close_notifier()));

  {
    // Opened in a block of its own, so that this connection is closed before the second build
    // opens the same file.
    SQLite::Database archive((test_data_dir() / "rugpulls.db").string(), SQLite::OPEN_READWRITE);
    // "delete" is SQLite's rollback journal, so the archive is not switched to write-ahead
    // logging.
    EXPECT_EQ(archive.execAndGet("PRAGMA journal_mode").getString(), "delete");
    archive.exec("INSERT INTO rug_pull_detections (mint, detection_type, price_drop_percentage, max_price, "
                 "current_price, detected_at) VALUES ('Mint1', 'DevDump', -90, 1, 0.1, 5)");
  }
  auto again = runtime::block_on(App::create());
  ASSERT_TRUE(again.ok()) << again.error();
  SQLite::Database archive((test_data_dir() / "rugpulls.db").string(), SQLite::OPEN_READONLY);
  // The row added by hand is still there, so a second build opens the existing tables and neither
  // replaces nor empties them.
  EXPECT_EQ(archive.execAndGet("SELECT count(*) FROM rug_pull_detections").getInt(), 1);
}

// A failure to open the archive ends the build, and the same cause must appear in the returned
// error and in both printed lines.
TEST_F(InitializationTest, WithoutItsArchiveTheObjectIsNotBuilt) {
  fs::remove_all(test_data_dir() / "rugpulls.db");
  // A directory in the file's place makes the opening fail, whatever rights the test runs with.
  fs::create_directory(test_data_dir() / "rugpulls.db");
  ::testing::internal::CaptureStdout();
  const auto built = runtime::block_on(App::create());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // Done before the first ASSERT, so that the directory is gone even if the test stops early.
  fs::remove_all(test_data_dir() / "rugpulls.db");
  ASSERT_FALSE(built.ok());
  EXPECT_THAT(built.error(), ::testing::StartsWith("Rug pulls database initialization failed: "));
  // What follows the fixed prefix is the cause as SQLite gave it. It is taken from the error and
  // not written out, so the test does not depend on its wording.
  const std::string cause = built.error().substr(std::string("Rug pulls database initialization failed: ").size());
  EXPECT_FALSE(cause.empty());
  EXPECT_THAT(printed, HasSubstr("❌ [RUG-DB] Failed to open connection: " + cause + "\n"));
  EXPECT_THAT(printed, HasSubstr("❌ [APP-INIT] Failed to initialize rug pulls database: " + cause + "\n"));
  // The pool was published before the archive failed, and stays.
  EXPECT_TRUE(database::get_global_database_pool());
}

// The mode is compared exactly: other spellings of "real", another mode and an empty value all
// leave real trading off.
TEST_F(InitializationTest, OnlyTheExactRealModeTradesForReal) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"real", true}, {"REAL", false}, {"Real", false}, {"local", false}, {"", false}};
  for (const auto& [mode, real] : cases) {
    // The file is rewritten before each build, and App::create has to pick up the new mode each
    // time.
    write_settings_file("DEFAULT_TRADING_MODE=" + mode + "\n");
    auto built = runtime::block_on(App::create());
    ASSERT_TRUE(built.ok()) << built.error();
    // The cell is passed as a parameter, which is copied into the coroutine and lives as long as
    // it does. A capture would live in the lambda object instead.
    const bool flag = runtime::block_on([](std::shared_ptr<runtime::AsyncRwLock<bool>> cell) -> runtime::Task<bool> {
      auto value = co_await cell->read();
      co_return *value;
    }(built->real_trading));
    EXPECT_EQ(flag, real) << mode;
  }
  fs::remove(test_data_dir() / "settings.conf");
}

// The clock is declared first, so it exists before the runtime starts and is destroyed after it.
// Sleeping tasks go on only when a test moves this clock.
class StartUpTaskTest : public ::testing::Test {
 protected:
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
};

// Runs the whole start-up with a database that cannot be opened. The legacy build fails, but the
// periodic cleanup, the rug pull detection and the window transition must still follow.
TEST_F(StartUpTaskTest, AFailedBuildStillEndsWithTheMainWindowShown) {
  // Clock synchronisation starts first and shows itself by its internet
  // check, which stays unanswered: no sleep of its own moves the clock.
  fakes::HttpServer endpoint;
  endpoint.on("GET", "/ping", fakes::FakeResponse::text("pong").after(std::chrono::minutes(10)));
  // A plain file where the database path needs a folder: nothing can be created beneath it, so the
  // build is sure to fail.
  std::ofstream(test_data_dir() / "not-a-folder") << "x";
  write_settings_file("DATABASE_URL=sqlite:" + (test_data_dir() / "not-a-folder" / "quorvel.db").string() +
                 "\nCONNECTIVITY_TEST_URLS=" + endpoint.url("/ping") + "\n");
  quorvel::testing::ServedApp served{shell::Builder()};
  app_access::set_app_handle(served.app->handle());
  // Both pages connect before the start-up runs, so that the window frames meant for them have a
  // receiver.
  auto main_page = served.page();
  auto splash_page = served.page(served.token_of("splashscreen"));
  ASSERT_TRUE(main_page && splash_page);

  quorvel::testing::LogCapture log;
  // Spawned and not blocked on: this thread has to stay free to move the clock, or the first sleep
  // in the task would never end.
  auto task = runtime::spawn(run_app_initialization(served.app->handle()));
  testing::drive_to_end(clock_, task);
  ASSERT_TRUE(task.is_finished());
  EXPECT_FALSE(app_access::get_global_app());
  // Waits in real time, as the request is made by a background task that the start-up does not
  // wait for.
  EXPECT_TRUE(endpoint.wait_for_requests(1, std::chrono::seconds(30)));

  testing::expect_in_order(log.lines(), {"🚀 Starting app initialization...",
                                "INFO  quorvel_v2_lib] ✅ OrphanTracker initialized with periodic cleanup",
                                "🚀 Architecture V2 test commands loaded",
                                "❌ Legacy app initialization failed: ", "🧹 Starting periodic cleanup system...",
                                "🕐 [PERIODIC-CLEANUP] 🚀 Starting SIMPLE cleanup system with new rules",
                                "✅ Periodic cleanup system started successfully",
                                "🚨 Starting rug pull detection system...",
                                "🚨 [RUG-DETECTOR] Starting rug pull detection system",
                                "✅ Rug pull detection system started successfully",
                                "🔄 Transitioning to main window immediately...",
                                "🔄 Starting safe window transition...", "✅ Splashscreen closed successfully",
                                "✅ Main window shown", "✅ Main window maximized",
                                "✅ Main window focused on attempt 1", "🎉 Window transition completed successfully!",
                                "✅ Main window shown - InitializationScreen will handle loading"});
  for (const auto& line : log.lines()) {
    if (line.find("Starting app initialization") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr("INFO  quorvel_v2_lib] "));
    }
  }

  // Collects window operations as "window.op" until there are enough or no frame comes for 5
  // seconds. Other frames are passed over, and a short list then fails the comparison.
  auto ops_of = [](quorvel::testing::BridgeClient& page, std::size_t count) {
    std::vector<std::string> ops;
    while (ops.size() < count) {
      auto frame = page.receive(std::chrono::seconds(5));
      if (!frame) break;
      if (frame->contains("window")) ops.push_back(frame->at("window").get<std::string>() + "." + frame->at("op").get<std::string>());
    }
    return ops;
  };
  // Each page receives the operations of its own window, in the order they were carried out.
  EXPECT_THAT(ops_of(*splash_page, 2), ElementsAre("splashscreen.focus", "splashscreen.close"));
  EXPECT_THAT(ops_of(*main_page, 4), ElementsAre("main.show", "main.maximize", "main.unminimize", "main.focus"));

  // A second run keeps the first tracker.
  const auto tracker = *trading::ORPHAN_TRACKER.get();
  auto again = runtime::spawn(run_app_initialization(served.app->handle()));
  testing::drive_to_end(clock_, again);
  ASSERT_TRUE(again.is_finished());
  // The log covers both runs, so one error and one success line together mean that the first run
  // created the tracker and the second was refused.
  EXPECT_EQ(log.count("ERROR quorvel_v2_lib] ❌ OrphanTracker initialization failed: Tracker already initialized"), 1u);
  EXPECT_EQ(log.count("✅ OrphanTracker initialized with periodic cleanup"), 1u);
  EXPECT_EQ(*trading::ORPHAN_TRACKER.get(), tracker);
  fs::remove(test_data_dir() / "settings.conf");
}

// The command's own tasks: the Telegram settings loaded 1 s after the build
// and the token list 2 s after it, by the call that built the App only. The
// clock is driven in small steps, as a task may park in its sleep late on a
// loaded machine; a task parked late logs later, never earlier.
TEST_F(StartUpTaskTest, TheCommandStartsItsTasksOnceWhenItBuilds) {
  fs::remove(test_data_dir() / "settings.conf");
  quorvel::testing::ServedApp served{shell::Builder()};
  app_access::set_app_handle(served.app->handle());
  quorvel::testing::LogCapture log;
  // Taken before the build, so the times measured below include the build itself and the lower
  // bounds hold.
  const auto start = runtime::Clock::now();
  // Nobody moves the clock during these calls, so the command has to return without waiting for
  // its delayed tasks.
  ASSERT_EQ(runtime::block_on(app_access::init_app()).value_or(""), kInitializedText);
  // The second call finds the object and must not start the tasks again; the counts at the end
  // check this.
  ASSERT_EQ(runtime::block_on(app_access::init_app()).value_or(""), kAlreadyInitializedText);

  const char* telegram = "📱 [TELEGRAM] No saved configuration found (this is normal on first run)";
  const char* token_list = "Token subscriptions initialized successfully";
  // No manual limit: while a task reads its settings the App's other sleepers
  // keep the clock racing, so only the real-time bound may end the wait. The
  // clock may be past the line's moment when it is seen: these are lower
  // bounds only (the exact waits are tested with the tasks themselves).
  testing::drive_until(clock_, [&] { return log.contains(telegram); });
  // The driving may also end on its real-time limit, so the line is checked before its time is
  // judged.
  ASSERT_TRUE(log.contains(telegram));
  EXPECT_GE(runtime::Clock::now() - start, std::chrono::seconds(1));
  testing::drive_until(clock_, [&] { return log.contains(token_list); });
  ASSERT_TRUE(log.contains(token_list));
  EXPECT_GE(runtime::Clock::now() - start, std::chrono::seconds(2));

  // Tasks doubled by the second call would have logged within these seconds.
  testing::drive_until(clock_, [] { return false; }, std::chrono::seconds(5));
  // The log still holds the lines seen above, so one means that nothing was added during the extra
  // seconds.
  EXPECT_EQ(log.count(telegram), 1u);
  EXPECT_EQ(log.count(token_list), 1u);
}

// Without a database address in the settings the start-up must not build: it says so in the log,
// goes on with its other tasks and shows the main window.
TEST_F(StartUpTaskTest, AFirstRunLeavesTheBuildToTheSetup) {
  fakes::HttpServer endpoint;
  endpoint.on("GET", "/ping", fakes::FakeResponse::text("pong").after(std::chrono::minutes(10)));
  // Settings without DATABASE_URL: the first-run wizard is still to come.
  write_settings_file("CONNECTIVITY_TEST_URLS=" + endpoint.url("/ping") + "\n");
  quorvel::testing::ServedApp served{shell::Builder()};
  app_access::set_app_handle(served.app->handle());
  quorvel::testing::LogCapture log;
  auto task = runtime::spawn(run_app_initialization(served.app->handle()));
  testing::drive_to_end(clock_, task);
  ASSERT_TRUE(task.is_finished());
  EXPECT_FALSE(app_access::get_global_app());
  // Not even the pool exists, so no part of the build was begun. A build that fails at the
  // archive, by contrast, leaves its pool published.
  EXPECT_FALSE(database::get_global_database_pool());
  testing::expect_in_order(log.lines(), {"🚀 Architecture V2 test commands loaded",
                                         "🆕 First run: the application is initialized once the setup is saved",
                                         "🧹 Starting periodic cleanup system...",
                                         "✅ Main window shown - InitializationScreen will handle loading"});
  // Covers the success and the failure line alike: the build was skipped, not tried.
  EXPECT_FALSE(log.contains("Legacy app initialization"));
  fs::remove(test_data_dir() / "settings.conf");
}

}  // namespace
}  // namespace quorvel::app
