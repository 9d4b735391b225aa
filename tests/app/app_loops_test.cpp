/*
 * Steps the application's background loops through time with a manual clock. A loop is spawned,
 * settle waits until it sleeps again, the clock is advanced, and the recorded events or the
 * heartbeat file are checked. Waiting for the sleeper before advancing matters: a loop that has
 * not yet set its timer would begin its wait after the step. Loops spawned directly are aborted at
 * the end of their test. The start-up test instead lets the reconnect loop stop by itself for want
 * of an address.
 */
#include "app/app_loops.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>

#include "app/shell_tasks.hpp"
#include "events/events_sources.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "shell/app_context.hpp"
#include "shell/core.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::app {
namespace {

using namespace std::chrono_literals;

// Counts that the statistics event reads.
class FixedCounts final : public events::EventPoolReads {
 public:
  runtime::Task<events::TradeStats> get_trade_stats() const override { co_return events::TradeStats{}; }
  runtime::Task<runtime::Result<events::DatabaseCounts>> get_token_stats() const override {
    // Three different numbers, so that the payload check below would notice swapped fields.
    co_return events::DatabaseCounts{3, 40, 2};
  }
  runtime::Task<runtime::Result<std::vector<records::TradeRecord>>> get_open_trades() const override {
    co_return std::vector<records::TradeRecord>{};
  }
  runtime::Task<runtime::Result<std::int64_t>> get_closed_trades_count() const override { co_return std::int64_t{0}; }
  runtime::Task<runtime::Result<std::vector<records::TradeRecord>>> list_trades() const override {
    co_return std::vector<records::TradeRecord>{};
  }
  runtime::Task<runtime::Result<nlohmann::json>> calculate_portfolio_stats() const override { co_return nlohmann::json{}; }
};

class AppLoopsTest : public ::testing::Test {
 protected:
  std::size_t count(const std::string& event) const {
    std::size_t n = 0;
    for (const auto& s : events_->sent()) n += s.event == event;
    return n;
  }
  // Lets the woken loop run its pass.
  void settle() { ASSERT_TRUE(clock_.wait_for_sleepers(1)); }

  // Declared before the runtime, so the manual clock is in place when the runtime starts and until
  // it has gone.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  std::shared_ptr<quorvel::testing::RecordingEmitter> events_ = std::make_shared<quorvel::testing::RecordingEmitter>();
};

TEST_F(AppLoopsTest, TheRadarHeartbeatBeatsOncePerSecondAndSkipsWhatItMissed) {
  events_->fail_with("window is gone");  // a refused emission changes nothing
  auto loop = runtime::spawn(radar_heartbeat_loop(events_));
  settle();
  EXPECT_EQ(count("radar-heartbeat"), 1u) << "the first beat comes at once";
  clock_.advance(1s);
  // Waits for the event total, then for the loop to sleep again, so a surplus beat would be in the
  // count.
  events_->wait_for(2);
  settle();
  EXPECT_EQ(count("radar-heartbeat"), 2u);
  clock_.advance(5s);
  events_->wait_for(3);
  settle();
  EXPECT_EQ(count("radar-heartbeat"), 3u) << "a stall of five seconds gives one beat";
  const auto last = events_->sent().back();
  ASSERT_TRUE(last.value.is_object());
  EXPECT_EQ(last.value.size(), 1u);
  EXPECT_TRUE(last.value.at("timestamp").is_number_integer());
  // The beat was stamped before this second reading of the clock, hence the five seconds of slack.
  EXPECT_NEAR(static_cast<double>(last.value.at("timestamp").get<std::int64_t>()),
              static_cast<double>(runtime::synced_now_ms()), 5000.0);
  loop.abort();
}

TEST_F(AppLoopsTest, TheStatisticsWaitForThePublishedApplicationObject) {
  events::set_event_pool(std::make_shared<FixedCounts>());
  auto loop = runtime::spawn(database_stats_loop(events_));
  // The counts are available from the start, so three silent ticks show that the missing
  // application object holds the event back.
  for (int tick = 0; tick < 3; ++tick) {
    settle();
    clock_.advance(1s);
  }
  settle();
  EXPECT_EQ(count("database-stats-update"), 0u);

  app_access::set_global_app(std::make_shared<runtime::AsyncMutex<App>>());
  clock_.advance(1s);
  events_->wait_for(1);
  settle();
  clock_.advance(1s);
  events_->wait_for(2);
  settle();
  EXPECT_EQ(count("database-stats-update"), 2u);
  const auto last = events_->sent().back();
  // The recorder may hold the payload as text or as a JSON value; both are accepted.
  const auto payload = last.is_text ? nlohmann::json::parse(last.text) : last.value;
  EXPECT_EQ(payload.at("tokens"), 3);
  EXPECT_EQ(payload.at("transactions"), 40);
  EXPECT_EQ(payload.at("active_tokens_24h"), 2);
  loop.abort();
  // The pool is process-wide: left set, the fake counts would be visible to later tests in the
  // process.
  events::set_event_pool(nullptr);
}

TEST_F(AppLoopsTest, StartingTheLoopsHandsTheStreamClientToItsReconnectLoop) {
  quorvel::testing::LogCapture log;
  App app;
  app.websocket_client.emplace();  // no address: the loop reports it and ends
  shell::CoreParts parts;
  parts.context = shell::generate_context();
  const auto core = std::make_shared<shell::Core>(std::move(parts));
  start_application_loops(app, core->handle());
  // An emptied optional shows that the client was handed over and not copied.
  EXPECT_FALSE(app.websocket_client);
  EXPECT_TRUE(app.notify_tx);
  EXPECT_TRUE(quorvel::testing::eventually([&] { return log.contains("WEBSOCKET_URL is empty"); }));
}

TEST_F(AppLoopsTest, TheActivityHeartbeatRewritesItsFileEveryMinute) {
  const auto file = std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) / "last_activity.txt";
  // A file left by an earlier run would make the first check pass without a write.
  std::filesystem::remove(file);
  const auto gate = std::make_shared<ActivityHeartbeatGate>();
  auto loop = runtime::spawn(activity_heartbeat_loop(gate));
  settle();
  EXPECT_TRUE(std::filesystem::exists(file)) << "written right after start";
  std::filesystem::remove(file);
  // 59 seconds bring no write and one more does, which pins the period to 60 seconds.
  clock_.advance(59s);
  settle();
  EXPECT_FALSE(std::filesystem::exists(file));
  clock_.advance(1s);
  settle();
  EXPECT_TRUE(std::filesystem::exists(file));
  // After the close, the minute passes without a write.
  gate->close();
  std::filesystem::remove(file);
  clock_.advance(60s);
  settle();
  EXPECT_FALSE(std::filesystem::exists(file));
  loop.abort();
}

}  // namespace
}  // namespace quorvel::app
