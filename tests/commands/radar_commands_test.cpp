/*
 * Calls the two radar start commands through a dispatcher and compares their whole answers, and
 * the text of the event that one of them sends. Each call goes in as a shell call with a reply
 * that fulfils a promise, while listeners on the core's handle collect event payloads under a
 * mutex. The process-wide initialization flags decide whether a start is refused, so the test sets
 * them by hand and TearDown resets them.
 */
#include "commands/radar_commands.hpp"

#include <chrono>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "radar/radar_init_flags.hpp"
#include "shell/app_context.hpp"
#include "shell/core.hpp"
#include "support/radar_pool_fixture.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;

// The two commands as a page calls them, with a shell core whose back-end
// listeners record the events as the bridge writes them.
class RadarCommands : public radar::testing::RadarPoolTest {
 protected:
  RadarCommands() : dispatcher_(commands::spawn_on_runtime) {
    add_radar_commands(dispatcher_);
    shell::CoreParts parts;
    parts.context = shell::generate_context();
    core_ = std::make_shared<shell::Core>(std::move(parts));
  }
  void TearDown() override {
    // These flags belong to the process, not to the fixture: left set, they would carry over into
    // the next test.
    radar::RADAR_INIT_IN_PROGRESS.store(false);
    radar::RADAR_INIT_COMPLETED.store(false);
    RadarPoolTest::TearDown();
  }

  // {"ok": value} or {"err": text}.
  json call(const std::string& command) {
    std::promise<shell::Answer> answered;
    auto answer = answered.get_future();
    shell::Call c{command, json::object(), "main", core_->handle(),
                  shell::Reply(command, [&answered](const shell::Answer& a) { answered.set_value(a); })};
    EXPECT_TRUE(dispatcher_.invoke(c)) << command;
    // A command that never replies becomes an error value after 30 seconds, so the comparison
    // fails instead of the test hanging.
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return json{{"err", "no answer"}};
    const shell::Answer a = answer.get();
    return a.ok() ? json{{"ok", json::parse(a.text())}} : json{{"err", a.text()}};
  }
  void record(const std::string& event) {
    core_->handle().listen(event, [this](const std::string& payload) {
      std::lock_guard lock(mutex_);
      payloads_.push_back(payload);
    });
  }
  std::vector<std::string> payloads() {
    // Returns a copy made under the lock, so the caller can read it while listeners go on
    // appending.
    std::lock_guard lock(mutex_);
    return payloads_;
  }

  commands::Dispatcher dispatcher_;
  std::shared_ptr<shell::Core> core_;
  std::mutex mutex_;
  std::vector<std::string> payloads_;
};

TEST_F(RadarCommands, TheRadarViewsTwoStartCommandsAnswerTextsOrErrors) {
  EXPECT_EQ(call("initialize_anti_spam_cache"), (json{{"ok", "Anti-spam metadata cache initialized successfully"}}));

  // Stands in for a start that is still running; it has to be cleared again or the next call would
  // be refused as well.
  radar::RADAR_INIT_IN_PROGRESS.store(true);
  EXPECT_EQ(call("start_radar_live_updates"), (json{{"err", "Initialization already in progress"}}));
  radar::RADAR_INIT_IN_PROGRESS.store(false);

  record("scan-completed");
  EXPECT_EQ(call("start_radar_live_updates"), (json{{"ok", "Live updates started with complete cleanup cycle"}}));
  const auto scans = payloads();
  ASSERT_EQ(scans.size(), 1u);
  // The timestamp differs from run to run, so it is taken from the payload itself; comparing the
  // rest as text also fixes the key order and spacing.
  const auto at = json::parse(scans[0])["timestamp"].dump();
  EXPECT_EQ(scans[0], R"({"action":"scan_completed","source":"radar_initialization","timestamp":)" + at +
                          R"(,"tokens_count":0})");
}

}  // namespace
}  // namespace quorvel::commands
