/*
 * Drives the delayed background tasks for the token list, the Telegram settings and the cache
 * reload without real waiting. A test spawns a task, uses pass() to move the manual clock over
 * each of its waits, joins it, and then checks the log, the emitted events or the shared state.
 * The joins come before the checks, so a task has finished writing by the time it is judged. The
 * notifier and the event emitter belong to the whole process, so TearDown takes them out again.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "app_access/init_app.hpp"
#include "commands/cache_reinit.hpp"
#include "config/initial_loading_state.hpp"
#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "notifications/telegram/telegram_cell.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/data_folder_fixture.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/recording_emitter.hpp"

// The tasks that init_app and the clear of all data leave running, on a
// clock the test moves.
namespace quorvel::commands {
namespace {

using namespace std::chrono_literals;
using ::quorvel::testing::eventually;

class CommandTasks : public config::testing::DataFolderTest {
 protected:
  void TearDown() override {
    // Resetting the notifier is itself a task, so it needs the runtime, which as a member is still
    // alive during TearDown.
    runtime::block_on(notifications::telegram::set_global_telegram_notifier(nullptr));
    events::set_event_emitter(nullptr);
    config::testing::DataFolderTest::TearDown();
  }

  // Moves time past the wait of `length` once a task is parked in it.
  void pass(runtime::Clock::duration length) {
    // Advancing before the task is parked would start its wait from the later time, and the join
    // would then hang. Comparing for equality also checks the length: a task waiting 3s fails a
    // pass(2s).
    ASSERT_TRUE(eventually([&] { return clock_.next_deadline_in() == length; }));
    clock_.advance(length);
  }

  ::quorvel::testing::LogCapture log;
  // Declared before runtime_, so the clock and the log outlive the runtime and the tasks on it.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
};

// Attempts that answer from a list, counting themselves.
app_access::TokenListAttempt scripted(std::vector<runtime::Status> outcomes, std::shared_ptr<std::atomic<int>> made) {
  // The lambda is a coroutine, and its captures live in the closure, not in the coroutine's frame.
  // The closure must therefore outlive each task it returns.
  return [outcomes = std::move(outcomes), made]() -> runtime::Task<runtime::Status> {
    const int n = made->fetch_add(1);
    // fetch_add gives the index before counting, so the first attempt takes outcome 0. One attempt
    // too many makes at() throw instead of reading past the list.
    co_return outcomes.at(static_cast<std::size_t>(n));
  };
}

TEST_F(CommandTasks, TheTokenListIsTriedAtMostTwice) {
  struct Case {
    const char* name;
    std::vector<runtime::Status> outcomes;
    std::vector<std::string> lines;  // what was logged, in order
  };
  const Case cases[] = {
      {"first succeeds", {runtime::Status{}}, {"INFO  quorvel_v2_lib::modules::commands] Token subscriptions initialized successfully"}},
      {"second succeeds",
       {runtime::Status::failure("Database pool not available"), runtime::Status{}},
       {"WARN  quorvel_v2_lib::modules::commands] Failed to initialize token subscriptions: Database pool not available"}},
      {"both fail",
       {runtime::Status::failure("first"), runtime::Status::failure("second")},
       {"WARN  quorvel_v2_lib::modules::commands] Failed to initialize token subscriptions: first",
        "ERROR quorvel_v2_lib::modules::commands] Failed to initialize token subscriptions on retry: second"}},
  };
  for (const auto& c : cases) {
    log.clear();
    auto made = std::make_shared<std::atomic<int>>(0);
    auto task = runtime::spawn(app_access::token_subscription_init_task(scripted(c.outcomes, made)));
    pass(2s);
    // The first attempt comes after 2s and a retry 3s after a failure. A case with one outcome has
    // no second wait to pass, and looking for one would fail.
    if (c.outcomes.size() > 1) pass(3s);
    ASSERT_TRUE(runtime::block_on(task.join()).ok()) << c.name;
    EXPECT_EQ(*made, static_cast<int>(c.outcomes.size())) << c.name;
    std::vector<std::string> logged;
    for (const auto& line : log.lines()) {
      // The first letter is left out so that both "Token subscriptions" and "token subscriptions"
      // match.
      if (line.find("oken subscriptions") != std::string::npos) logged.push_back(line);
    }
    // The exact count matters as well as the text: a retry that succeeds logs no such line, so
    // "second succeeds" expects just the warning. Stopping here also keeps the loop below within
    // c.lines.
    ASSERT_EQ(logged.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < logged.size(); ++i) EXPECT_THAT(logged[i], ::testing::HasSubstr(c.lines[i])) << c.name;
  }
}

TEST_F(CommandTasks, TheTelegramTaskSaysWhetherANotifierCameOfTheSettings) {
  auto task = runtime::spawn(app_access::telegram_config_load_task());
  pass(1s);
  ASSERT_TRUE(runtime::block_on(task.join()).ok());
  EXPECT_TRUE(log.contains("INFO  quorvel_v2_lib::modules::commands] 📱 [TELEGRAM] No saved configuration found "
                           "(this is normal on first run)"));
  EXPECT_FALSE(runtime::block_on(notifications::telegram::get_global_telegram_notifier()));

  // Written after the first run, so the second task finds settings where the first found none; the
  // file is read at each load.
  write("settings.conf", "TELEGRAM_BOT_TOKEN=123:abc\nTELEGRAM_CHAT_ID=42\n");
  auto loaded = runtime::spawn(app_access::telegram_config_load_task());
  pass(1s);
  ASSERT_TRUE(runtime::block_on(loaded.join()).ok());
  EXPECT_TRUE(log.contains("INFO  quorvel_v2_lib::modules::commands] ✅ [TELEGRAM] Configuration loaded and enabled"));
  EXPECT_TRUE(runtime::block_on(notifications::telegram::get_global_telegram_notifier()));
  // The bot token must not reach the log, even when loading succeeds.
  EXPECT_FALSE(log.contains("123:abc"));
}

TEST_F(CommandTasks, AfterAClearTheLoadingEndsWhetherOrNotTheReloadWorks) {
  const auto events = std::make_shared<::quorvel::testing::RecordingEmitter>();
  set_event_emitter(events);
  // No pool: the reload fails, and the loading still ends.
  database::clear_database_pool();
  config::start_initial_loading();
  runtime::spawn(clear_token_cache_task());
  auto reinit = runtime::spawn(cache_reinit_task());
  // The reload waits one second before it starts, and the clock has to be moved past that or the
  // join below would not return.
  pass(1s);
  ASSERT_TRUE(runtime::block_on(reinit.join()).ok());

  std::vector<std::pair<int, std::string>> phases;
  for (const auto& sent : events->sent()) {
    if (sent.event != config::kInitialLoadingEvent) continue;
    // An event may have been sent as text or as a json value; both are brought to json before the
    // fields are read.
    const auto payload = sent.is_text ? nlohmann::json::parse(sent.text) : sent.value;
    phases.emplace_back(payload.at("phase").get<int>(), payload.at("message").get<std::string>());
  }
  // The phases go 0, 2, 3, with no phase 1, and the last is reached although the reload failed.
  EXPECT_THAT(phases, ::testing::ElementsAre(std::pair<int, std::string>{0, "Initializing system..."},
                                             std::pair<int, std::string>{2, "Preparing cache..."},
                                             std::pair<int, std::string>{3, "Ready to trade!"}));
  // The text ends at the colon, so the check does not depend on the wording of the cause.
  EXPECT_TRUE(log.contains("ERROR quorvel_v2_lib::modules::commands] Failed to reinitialize cache after clear all data: "));
  // Both flags are checked, because a loading that stopped without completing would pass the first
  // alone.
  EXPECT_FALSE(config::initial_loading_state().is_loading());
  EXPECT_TRUE(config::initial_loading_state().is_complete());
}

}  // namespace
}  // namespace quorvel::commands
