/*
 * Moves the user from the splash screen to the main window in timed steps: wait for the animation,
 * close the splash, then show, maximize and focus "main". The sequence works on the abstract
 * TransitionWindows interface, and the adapters here forward its calls to the real shell windows.
 * Only a main window that is missing or cannot be shown makes the transition fail; other problems
 * are logged or ignored.
 */
#include "app/window_transition.hpp"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "log/log.hpp"
#include "runtime/time.hpp"

namespace quorvel::app {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::state"};

using namespace std::chrono_literals;

// With a splash screen present, the fixed waits add up to 2000 + 50 + 300 + 100 = 2450 ms; failed
// focus attempts can add two more pauses of 100 ms.
constexpr auto kSplashAnimation = 2s;
constexpr auto kFocusBeforeClose = 50ms;
constexpr auto kAfterSplash = 300ms;
constexpr auto kBeforeMaximize = 100ms;
constexpr auto kBetweenFocusAttempts = 100ms;
constexpr int kFocusAttempts = 3;

// Forwards each call to the shell window it holds and passes the status back unchanged.
class ShellWindow final : public TransitionWindow {
 public:
  explicit ShellWindow(shell::Window window) : window_(std::move(window)) {}
  runtime::Status show() override { return window_.show(); }
  runtime::Status close() override { return window_.close(); }
  runtime::Status focus() override { return window_.focus(); }
  runtime::Status maximize() override { return window_.maximize(); }
  runtime::Status unminimize() override { return window_.unminimize(); }

 private:
  shell::Window window_;
};

class ShellWindows final : public TransitionWindows {
 public:
  explicit ShellWindows(shell::AppHandle app) : app_(std::move(app)) {}
  // Looks the window up afresh on each call and gives the caller its own wrapper; null means there
  // is no window with that label.
  std::unique_ptr<TransitionWindow> find(std::string_view label) const override {
    auto window = app_.get_window(label);
    if (!window) return nullptr;
    return std::make_unique<ShellWindow>(std::move(*window));
  }

 private:
  shell::AppHandle app_;
};

runtime::Task<void> close_splashscreen(const TransitionWindows& windows) {
  auto splash = windows.find("splashscreen");
  // A missing splash screen is no error: the transition goes on to the main window.
  if (!splash) {
    kLog.warn("⚠️ Splashscreen window not found");
    co_return;
  }
  kLog.info("🎬 Closing splashscreen...");
  (void)splash->focus();
  // Leaves a moment for the focus request to take effect before the close; whether the focus
  // succeeded is not looked at.
  co_await runtime::sleep_for(kFocusBeforeClose);
  const runtime::Status closed = splash->close();
  if (closed.ok()) {
    kLog.info("✅ Splashscreen closed successfully");
  } else {
    // A splash screen that will not close must not keep the main window hidden, so this only
    // warns.
    kLog.warn("⚠️ Failed to close splashscreen: {}", closed.error());
  }
}

// Tries up to three times and stops at the first success. When all attempts fail it just returns,
// leaving a warning for each, and the transition still counts as completed.
runtime::Task<void> focus_main(TransitionWindow& main) {
  for (int attempt = 1; attempt <= kFocusAttempts; ++attempt) {
    const runtime::Status focused = main.focus();
    if (focused.ok()) {
      kLog.info("✅ Main window focused on attempt {}", attempt);
      co_return;
    }
    kLog.warn("⚠️ Focus attempt {} failed: {}", attempt, focused.error());
    // Pauses only between attempts, so the third failure returns at once.
    if (attempt < kFocusAttempts) co_await runtime::sleep_for(kBetweenFocusAttempts);
  }
}

}  // namespace

// The adapter keeps its own handle, so the caller only has to keep the returned object alive.
std::unique_ptr<TransitionWindows> shell_transition_windows(shell::AppHandle app) {
  return std::make_unique<ShellWindows>(std::move(app));
}

// A coroutine that holds windows by reference: the caller must keep the object alive until the
// task has finished, through all the sleeps.
runtime::Task<runtime::Status> safe_window_transition(const TransitionWindows& windows) {
  kLog.info("🔄 Starting safe window transition...");
  kLog.info("⏳ Allowing splashscreen animation to complete...");
  co_await runtime::sleep_for(kSplashAnimation);
  co_await close_splashscreen(windows);
  co_await runtime::sleep_for(kAfterSplash);

  // Looked up only now, after the waits, so the result reflects the windows as they are at this
  // point.
  auto main = windows.find("main");
  if (!main) {
    const std::string missing = "Main window not found during transition";
    kLog.error("❌ {}", missing);
    co_return runtime::Status::failure(missing);
  }
  kLog.info("🖼️ Configuring main window...");
  const runtime::Status shown = main->show();
  // The one window operation whose failure ends the transition, since the later steps are of no
  // use on a window that is not visible.
  if (!shown.ok()) {
    kLog.error("❌ Failed to show main window: {}", shown.error());
    co_return runtime::Status::failure(fmt::format("Failed to show main window: {}", shown.error()));
  }
  kLog.info("✅ Main window shown");

  co_await runtime::sleep_for(kBeforeMaximize);
  const runtime::Status maximized = main->maximize();
  if (maximized.ok()) {
    kLog.info("✅ Main window maximized");
  } else {
    // The main window is already visible here, so staying at its normal size is acceptable and the
    // sequence continues.
    kLog.warn("⚠️ Failed to maximize main window: {}", maximized.error());
  }
  (void)main->unminimize();
  co_await focus_main(*main);
  kLog.info("🎉 Window transition completed successfully!");
  co_return runtime::Status{};
}

}  // namespace quorvel::app
