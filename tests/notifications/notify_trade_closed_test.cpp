/*
 * Runs notify_trade_closed on a test runtime against a recording notifier module, and checks the
 * returned status, the printed lines and what the notifier was given. A test first tells the
 * module which settings or load error to answer with, then calls notify, or notify_past where the
 * call has to wait out a bound on the manual clock. Both leave the captured output in `printed`.
 * The module's cell is the state shared between calls: a notifier stored there is used by the next
 * call without another load, and tests hold its lock to force the timeouts.
 */
#include "notifications/notify_trade_closed.hpp"

#include <chrono>
#include <functional>

#include <gmock/gmock.h>

#include "notifications/notifier_module.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/eventually.hpp"
#include "support/log_order.hpp"
#include "support/recording_notifier.hpp"
#include "support/text_lines.hpp"

namespace quorvel::notifications {
namespace {

using namespace std::chrono_literals;
using quorvel::testing::RecordingNotifier;
using quorvel::testing::RecordingNotifierModule;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kNotInMemory = "📱 [TELEGRAM] Notifier not in memory, attempting to load from config...";
// Ends both the path where the settings can't be loaded and the one where reading the cell times
// out, so it is expected as the last line in either case.
constexpr const char* kNotConfigured = "📱 [TELEGRAM] Notifications not configured - skipping";

// The id and the mode show up in the first printed line, and pnl_sol is looked up again in what
// the notifier recorded.
TradeClosedNotification closed_trade() {
  TradeClosedNotification trade;
  trade.trade_id = "T1";
  trade.mode = "simulation";
  trade.pnl_sol = 0.25;
  return trade;
}

// Fixed values, so a second call gives an equal object to compare with the recorded stats.
GlobalTradingStats some_stats() {
  GlobalTradingStats stats;
  stats.total_trades = 4;
  stats.winning_trades = 3;
  return stats;
}

// The module registered unless a test withdraws it; the clock by hand for
// the bounds on the cell.
class NotifyTradeClosedTest : public ::testing::Test {
 protected:
  void SetUp() override { set_notifier_module(module_); }
  // Registration goes through a free function and not through the fixture's own state, so it is
  // withdrawn here instead of being left to the destruction of module_.
  void TearDown() override { set_notifier_module(nullptr); }

  // The call's outcome; its printed lines in `printed`.
  runtime::Status notify() {
    ::testing::internal::CaptureStdout();
    // Nothing moves the clock during this call, so it suits only paths that end without a bound
    // running out.
    runtime::Status outcome = runtime::block_on(notify_trade_closed(closed_trade(), some_stats()));
    printed = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
    return outcome;
  }
  // As notify, for a call that waits on the clock: once `parked` holds and
  // its bound is armed, the clock moves by `bound`.
  runtime::Status notify_past(const std::function<bool()>& parked, runtime::Clock::duration bound) {
    ::testing::internal::CaptureStdout();
    // Spawned rather than blocked on, because this thread has to move the clock while the call is
    // waiting.
    auto task = runtime::spawn(notify_trade_closed(closed_trade(), some_stats()));
    EXPECT_TRUE(quorvel::testing::eventually(parked));
    // A step of the clock made before the bound is armed would not count towards it, and the
    // advances below would then fall short.
    EXPECT_TRUE(clock_.wait_for_sleepers(1));
    // Stops one nanosecond short to show that the call still waits; the last nanosecond then ends
    // it. For 2s that is 1999999999 ns, then 1 ns.
    clock_.advance(bound - 1ns);
    EXPECT_FALSE(task.is_finished());
    clock_.advance(1ns);
    // join answers a result wrapped around the task's own status; value() takes off the wrapping,
    // so the caller gets the status of the notification itself.
    runtime::Status outcome = runtime::block_on(task.join()).value();
    printed = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
    return outcome;
  }

  // Declared ahead of runtime_, so the clock is constructed before the runtime and destroyed after
  // it.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  std::shared_ptr<RecordingNotifierModule> module_ = std::make_shared<RecordingNotifierModule>();
  // Replaced by each notify or notify_past, so it holds the lines of the latest call only.
  std::vector<std::string> printed;
};

// Missing or unreadable settings count as notifications being off: the call answers ok and only
// the printed lines tell why nothing went out.
TEST_F(NotifyTradeClosedTest, WithoutSavedSettingsNothingIsSentAndTheCallSucceeds) {
  struct Case {
    const char* name;
    bool registered;
    // Serves as the module's answer and as the text the printed line must quote. With no module
    // registered the answer can't come from it, so that case expects the function's own
    // kNoBotTokenSaved.
    const char* load_error;
  };
  const Case cases[] = {
      {"no module registered", false, kNoBotTokenSaved},
      {"no settings", true, "TELEGRAM_BOT_TOKEN not found in config"},
      {"a token but no chat id", true, "TELEGRAM_CHAT_ID not found in config"},
      {"settings file unreadable", true, "Failed to load config: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_notifier_module(c.registered ? module_ : nullptr);
    module_->save_settings(runtime::Result<NotifierSettings>::failure(c.load_error));
    const runtime::Status outcome = notify();
    EXPECT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_THAT(printed, ElementsAre("📱 [TELEGRAM] notify_trade_closed called for trade: T1 in mode: simulation",
                                     kNotInMemory,
                                     std::string("📱 [TELEGRAM] No config found or failed to load: ") + c.load_error +
                                         " - Skipping notification",
                                     kNotConfigured));
    EXPECT_THAT(module_->made(), IsEmpty());
  }
}

TEST_F(NotifyTradeClosedTest, ANotifierLoadedFromTheSettingsIsStoredAndUsedNextTime) {
  module_->save_settings(NotifierSettings{"123:token", "-42"});
  const runtime::Status first = notify();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_THAT(printed, ElementsAre("📱 [TELEGRAM] notify_trade_closed called for trade: T1 in mode: simulation",
                                   kNotInMemory, "📱 [TELEGRAM] Config loaded successfully, creating notifier instance",
                                   "📱 [TELEGRAM] Notifier stored in memory successfully",
                                   "📱 [TELEGRAM] Sending notification for trade T1 to Telegram API...",
                                   "✅ [TELEGRAM] Notification sent successfully for trade T1"));
  ASSERT_EQ(module_->made().size(), 1u);
  const auto made = module_->made().front();
  EXPECT_EQ(made->settings().bot_token, "123:token");
  EXPECT_EQ(made->settings().chat_id, "-42");
  // Compares pointers, so the cell must hold the very notifier that was made. The read guard is a
  // temporary released at the end of the statement and doesn't hold the cell during the second
  // call.
  EXPECT_EQ(*module_->cell.try_read().value(), made);
  EXPECT_THAT(made->sent(), ElementsAre("closed T1"));
  ASSERT_EQ(made->formatted().size(), 1u);
  EXPECT_EQ(made->formatted().front().trade.pnl_sol, 0.25);
  EXPECT_EQ(made->formatted().front().stats, some_stats());

  const runtime::Status second = notify();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_THAT(printed, ElementsAre("📱 [TELEGRAM] notify_trade_closed called for trade: T1 in mode: simulation",
                                   "📱 [TELEGRAM] Notifier found in memory for trade T1",
                                   "📱 [TELEGRAM] Sending notification for trade T1 to Telegram API...",
                                   "✅ [TELEGRAM] Notification sent successfully for trade T1"));
  // Still one load after two calls, since the second took its notifier from the cell.
  EXPECT_EQ(module_->loads(), 1u);
  EXPECT_THAT(made->sent(), ElementsAre("closed T1", "closed T1"));
}

TEST_F(NotifyTradeClosedTest, AFailedSendIsAnsweredUnchangedAndTheNotifierStaysStored) {
  module_->save_settings(NotifierSettings{"123:token", "-42"});
  // The notifier's error comes back as the call's error with nothing added; only the printed line
  // puts a prefix before it.
  module_->send_outcome(runtime::Status::failure("Telegram API error: Unauthorized"));
  const runtime::Status outcome = notify();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Telegram API error: Unauthorized");
  EXPECT_EQ(printed.back(), "❌ [TELEGRAM] Failed to send notification: Telegram API error: Unauthorized");
  ASSERT_EQ(module_->made().size(), 1u);
  // A failed send doesn't empty the cell, so a later call can use the same notifier again.
  EXPECT_EQ(*module_->cell.try_read().value(), module_->made().front());
}

TEST_F(NotifyTradeClosedTest, ACellHeldByAWriterPastTwoSecondsCountsAsNoNotifier) {
  module_->save_settings(NotifierSettings{"123:token", "-42"});
  // The guard lives until the test ends, so the call can't get at the cell before its bound runs
  // out.
  auto writer = module_->cell.try_write();
  ASSERT_TRUE(writer);
  // Nothing else needs to be awaited here: reading the cell is the call's first wait, so an armed
  // bound alone shows that it got there.
  const runtime::Status outcome = notify_past([] { return true; }, 2s);
  EXPECT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_THAT(printed, ElementsAre("📱 [TELEGRAM] notify_trade_closed called for trade: T1 in mode: simulation",
                                   "❌ [TELEGRAM] Timeout reading notifier from memory - skipping notification",
                                   kNotConfigured));
  // A timed-out read is not taken for an empty cell, so no load is tried and no second notifier is
  // made.
  EXPECT_EQ(module_->loads(), 0u);
  EXPECT_THAT(module_->made(), IsEmpty());
}

// Storing only serves later calls, so a store that can't finish in time costs the reuse and not
// the message.
TEST_F(NotifyTradeClosedTest, ACellNotWritableWithinHalfASecondStillSendsWithTheNewNotifier) {
  module_->save_settings(NotifierSettings{"123:token", "-42"});
  // A reader lets the notification read the empty cell but keeps its store waiting.
  auto reader = module_->cell.try_read();
  ASSERT_TRUE(reader);
  // The read's bound is gone once the notifier is made.
  const runtime::Status outcome = notify_past([&] { return !module_->made().empty(); }, 500ms);
  EXPECT_TRUE(outcome.ok()) << outcome.error();
  quorvel::testing::expect_in_order(printed, {"📱 [TELEGRAM] Config loaded successfully, creating notifier instance",
                                              "⚠️ [TELEGRAM] Timeout storing notifier in memory (proceeding anyway)",
                                              "✅ [TELEGRAM] Notification sent successfully for trade T1"});
  ASSERT_EQ(module_->made().size(), 1u);
  EXPECT_THAT(module_->made().front()->sent(), ElementsAre("closed T1"));
  // Once the reader is gone the cell is still null: the store was given up at the timeout and not
  // carried out later.
  reader.reset();
  EXPECT_EQ(*module_->cell.try_read().value(), nullptr);
}

}  // namespace
}  // namespace quorvel::notifications
