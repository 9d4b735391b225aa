/*
 * Drives on_window_event with recorded actions and then with the real ones. The recorded runs show
 * which window and event trigger the close sequence and that it runs as shutdown, activity, exit
 * task, even when a step fails. The last test lets default_close_actions write its files and clear
 * the shared stream state.
 */
#include "app/close_handling.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>

#include "runtime/runtime.hpp"
#include "shell/app_context.hpp"
#include "shell/core.hpp"
#include "stream/connection_state.hpp"
#include "support/eventually.hpp"

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;

// The core gets a context and nothing else, which is enough for a window that is asked for its
// label.
shell::Window window_of(const std::string& label) {
  shell::CoreParts parts;
  parts.context = shell::generate_context();
  return shell::Window(std::make_shared<shell::Core>(std::move(parts)), label);
}

// Notes the actions in the order they run. The callbacks hold a pointer to this object, so it must
// outlive the CloseActions it hands out.
struct Counted {
  std::vector<std::string> order;
  CloseActions actions(runtime::Status activity = {}) {
    return CloseActions{[this] {
                          order.push_back("shutdown");
                          // This failure must not stop the later actions, nor be reported: the
                          // exact comparison of standard error below would show the extra text.
                          return runtime::Status::failure("ignored");
                        },
                        [this, activity] {
                          order.push_back("activity");
                          return activity;
                        },
                        [this] { order.push_back("exit task"); }};
  }
};

TEST(CloseHandling, OnlyTheCloseRequestOfMainCounts) {
  struct Case {
    const char* label;
    shell::WindowEvent event;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"main", shell::WindowEvent::CloseRequested, {"shutdown", "activity", "exit task"}},
      {"main", shell::WindowEvent::Destroyed, {}},
      {"splashscreen", shell::WindowEvent::CloseRequested, {}},
      {"splashscreen", shell::WindowEvent::Destroyed, {}},
  };
  for (const auto& c : cases) {
    Counted counted;
    on_window_event(window_of(c.label), c.event, counted.actions());
    EXPECT_EQ(counted.order, c.expected) << c.label;
  }
}

TEST(CloseHandling, AFailedActivityWriteIsReportedOnStandardError) {
  Counted counted;
  ::testing::internal::CaptureStderr();
  on_window_event(window_of("main"), shell::WindowEvent::CloseRequested, counted.actions(runtime::Status::failure("disk full")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "⚠️ Failed to update last activity on shutdown: disk full\n");
  EXPECT_THAT(counted.order, ::testing::ElementsAre("shutdown", "activity", "exit task"));
}

TEST(CloseHandling, WritesBothExitFilesAndClearsTheStreamConnection) {
  runtime::ScopedRuntime runtime;
  // Marks the stream as connected so that there is something to clear. The lock is released when
  // this coroutine ends, before the close handler runs.
  runtime::block_on([]() -> runtime::Task<void> {
    auto state = co_await stream::websocket_state().lock();
    state->is_connected = true;
    state->last_connection_attempt = runtime::Clock::now();
  }());
  const fs::path dir = std::getenv("QUORVEL_DATA_DIR");
  on_window_event(window_of("main"), shell::WindowEvent::CloseRequested, default_close_actions());
  // Polled, as the state may be cleared by a task that is still running when on_window_event
  // returns.
  EXPECT_TRUE(quorvel::testing::eventually([] { return !runtime::block_on(stream::is_websocket_connected()); }));
  std::string shutdown, activity;
  std::ifstream(dir / "last_shutdown.txt") >> shutdown;
  std::ifstream(dir / "last_activity.txt") >> activity;
  EXPECT_EQ(shutdown.size(), 10u) << "seconds";
  EXPECT_EQ(activity.size(), 13u) << "milliseconds";
  // The shutdown time is written first, so the second may already have changed by the activity
  // write: 1700000000 and 1700000001002 give 1700000001 - 1700000000 = 1, which is still accepted.
  EXPECT_LE(std::stoll(activity) / 1000 - std::stoll(shutdown), 1);
}

}  // namespace
}  // namespace quorvel::app
