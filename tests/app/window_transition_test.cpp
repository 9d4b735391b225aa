/*
 * Runs the change from splash screen to main window against fake windows and compares each window
 * operation with the manual time at which it came. A table of cases says which windows exist and
 * which operations fail, and gives the expected operations, outcome and log lines. The fake
 * records calls from the transition task and hands out the planned failures, and the one
 * parameterized test drives the clock until the task ends. Only a missing main window or a failed
 * show makes the transition fail; the other planned failures are logged or ignored.
 */
#include "app/window_transition.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "clock_drive.hpp"
#include "support/log_order.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"

namespace quorvel::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;

// One window operation as the fake saw it, with the manual time it came at.
struct Op {
  std::string what;  // "main.show"
  runtime::Clock::duration at;
  // Lets the matcher compare name and time together, so a right operation at a wrong moment fails
  // the test.
  bool operator==(const Op&) const = default;
};

// Windows that exist or not, and whose operations fail as a case asks.
class FakeWindows final : public TransitionWindows {
 public:
  // Times are counted from construction, so the fake must be built under the manual clock and
  // before the task is spawned.
  FakeWindows(std::set<std::string> labels, std::map<std::string, std::vector<std::string>> failures)
      : labels_(std::move(labels)), failures_(std::move(failures)), start_(runtime::Clock::now()) {}

  // Returns null for a label the case does not list. The lookup is const, but the window it
  // returns records operations and uses up failures in its owner, hence the cast.
  std::unique_ptr<TransitionWindow> find(std::string_view label) const override {
    if (!labels_.contains(std::string(label))) return nullptr;
    return std::make_unique<Window>(const_cast<FakeWindows&>(*this), std::string(label));
  }

  // Returns a copy made under the lock, since the list may grow on another thread.
  std::vector<Op> ops() const {
    std::lock_guard lock(mutex_);
    return ops_;
  }

 private:
  class Window final : public TransitionWindow {
   public:
    // Keeps only a reference to its owner, so a window must not outlive the FakeWindows it came
    // from.
    Window(FakeWindows& owner, std::string label) : owner_(owner), label_(std::move(label)) {}
    runtime::Status show() override { return owner_.apply(label_ + ".show"); }
    runtime::Status close() override { return owner_.apply(label_ + ".close"); }
    runtime::Status focus() override { return owner_.apply(label_ + ".focus"); }
    runtime::Status maximize() override { return owner_.apply(label_ + ".maximize"); }
    runtime::Status unminimize() override { return owner_.apply(label_ + ".unminimize"); }

   private:
    FakeWindows& owner_;
    std::string label_;
  };

  // Each listed failure is used once, in order.
  runtime::Status apply(const std::string& what) {
    std::lock_guard lock(mutex_);
    // Recorded before the outcome is chosen, so refused attempts appear in the list as well.
    ops_.push_back({what, runtime::Clock::now() - start_});
    // An operation without planned failures gets an empty queue here and succeeds. With main.focus
    // set to one "not yet", the first call fails and empties the queue, and the second succeeds.
    auto& queued = failures_[what];
    if (queued.empty()) return {};
    // Copied because erasing the first element would leave a reference to it dangling.
    const std::string error = queued.front();
    queued.erase(queued.begin());
    return runtime::Status::failure(error);
  }

  std::set<std::string> labels_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> failures_;
  std::vector<Op> ops_;
  runtime::Clock::time_point start_;
};

// An empty error means that the transition must succeed, even when some of its steps were refused.
struct Case {
  const char* name;
  std::set<std::string> labels;
  std::map<std::string, std::vector<std::string>> failures;
  std::optional<std::string> error;
  std::vector<Op> ops;
  std::vector<std::string> lines;  // in order, each a part of one line
};

// The times add up from the waits: 2000 ms for the animation, 50 ms between focusing and closing
// the splash screen, 300 ms before the main window is shown and 100 ms before it is maximized,
// which gives 2450 ms. Without a splash screen the 50 ms fall away, so show comes at 2300 ms.
// Maximize, unminimize and the first focus share one moment. Refused focus attempts are repeated
// 100 ms apart, at 2550 and 2650 ms, and end after the third.
const std::vector<Case> kCases = {
    {"everything works",
     {"splashscreen", "main"},
     {},
     std::nullopt,
     {{"splashscreen.focus", 2000ms},
      {"splashscreen.close", 2050ms},
      {"main.show", 2350ms},
      {"main.maximize", 2450ms},
      {"main.unminimize", 2450ms},
      {"main.focus", 2450ms}},
     {"🔄 Starting safe window transition...", "⏳ Allowing splashscreen animation to complete...",
      "🎬 Closing splashscreen...", "✅ Splashscreen closed successfully", "🖼️ Configuring main window...",
      "✅ Main window shown", "✅ Main window maximized", "✅ Main window focused on attempt 1",
      "🎉 Window transition completed successfully!"}},
    {"no splash window",
     {"main"},
     {},
     std::nullopt,
     {{"main.show", 2300ms}, {"main.maximize", 2400ms}, {"main.unminimize", 2400ms}, {"main.focus", 2400ms}},
     {"⚠️ Splashscreen window not found", "✅ Main window shown", "🎉 Window transition completed successfully!"}},
    {"splash refuses to close; its focus outcome is ignored",
     {"splashscreen", "main"},
     {{"splashscreen.focus", {"no focus"}}, {"splashscreen.close", {"busy"}}},
     std::nullopt,
     {{"splashscreen.focus", 2000ms},
      {"splashscreen.close", 2050ms},
      {"main.show", 2350ms},
      {"main.maximize", 2450ms},
      {"main.unminimize", 2450ms},
      {"main.focus", 2450ms}},
     {"⚠️ Failed to close splashscreen: busy", "✅ Main window shown"}},
    {"no main window",
     {"splashscreen"},
     {},
     "Main window not found during transition",
     {{"splashscreen.focus", 2000ms}, {"splashscreen.close", 2050ms}},
     {"✅ Splashscreen closed successfully", "❌ Main window not found during transition"}},
    {"main window cannot be shown",
     {"splashscreen", "main"},
     {{"main.show", {"window is gone"}}},
     "Failed to show main window: window is gone",
     {{"splashscreen.focus", 2000ms}, {"splashscreen.close", 2050ms}, {"main.show", 2350ms}},
     {"❌ Failed to show main window: window is gone"}},
    {"maximize fails, unminimize fails, focus on the second attempt",
     {"splashscreen", "main"},
     {{"main.maximize", {"tiling"}}, {"main.unminimize", {"ignored"}}, {"main.focus", {"not yet"}}},
     std::nullopt,
     {{"splashscreen.focus", 2000ms},
      {"splashscreen.close", 2050ms},
      {"main.show", 2350ms},
      {"main.maximize", 2450ms},
      {"main.unminimize", 2450ms},
      {"main.focus", 2450ms},
      {"main.focus", 2550ms}},
     {"⚠️ Failed to maximize main window: tiling", "⚠️ Focus attempt 1 failed: not yet",
      "✅ Main window focused on attempt 2", "🎉 Window transition completed successfully!"}},
    {"three refused focus attempts still end well",
     {"splashscreen", "main"},
     {{"main.focus", {"refused", "refused", "refused"}}},
     std::nullopt,
     {{"splashscreen.focus", 2000ms},
      {"splashscreen.close", 2050ms},
      {"main.show", 2350ms},
      {"main.maximize", 2450ms},
      {"main.unminimize", 2450ms},
      {"main.focus", 2450ms},
      {"main.focus", 2550ms},
      {"main.focus", 2650ms}},
     {"✅ Main window maximized", "⚠️ Focus attempt 1 failed: refused", "⚠️ Focus attempt 2 failed: refused",
      "⚠️ Focus attempt 3 failed: refused", "🎉 Window transition completed successfully!"}},
};

class WindowTransitionTest : public ::testing::TestWithParam<Case> {
 protected:
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
};

TEST_P(WindowTransitionTest, FollowsItsWaitsAndLogsEachOutcome) {
  const Case& c = GetParam();
  quorvel::testing::LogCapture log;
  // The fake holds a mutex and cannot be copied, so the task works on this very object; it has to
  // stay alive until the task has been joined.
  FakeWindows windows(c.labels, c.failures);
  auto task = runtime::spawn(safe_window_transition(windows));
  testing::drive_to_end(clock_, task);
  const runtime::Result<runtime::Status> outcome = runtime::block_on(task.join());
  // Checks only that the task could be joined; what the transition itself returned is the inner
  // status examined next.
  ASSERT_TRUE(outcome.ok());
  if (c.error) {
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error(), *c.error);
  } else {
    EXPECT_TRUE(outcome->ok()) << outcome->error();
  }
  // Compares the whole list, so an extra operation, such as a maximize after a failed show, fails
  // as much as a missing one.
  EXPECT_THAT(windows.ops(), ElementsAreArray(c.ops));
  testing::expect_in_order(log.lines(), c.lines);
  // Holds for the warnings and errors too: log readers find the entire transition under one module
  // path.
  for (const auto& line : log.lines()) EXPECT_THAT(line, ::testing::HasSubstr("quorvel_v2_lib::modules::state"));
}

// Test names may hold only letters, digits and underscores and must be unique, so other characters
// are dropped: "no splash window" becomes "nosplashwindow". Two case names that differ only in
// spaces or punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Cases, WindowTransitionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can have.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
}  // namespace quorvel::app
