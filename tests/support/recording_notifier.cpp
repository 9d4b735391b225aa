/*
 * Test doubles for the notifier and its module, which note what they were called with and answer
 * as scripted. A test sets the settings and the send outcome, lets the code under test load the
 * settings and make a notifier, then reads back copies of what was noted. The records sit behind a
 * plain mutex, while the current notifier handle sits in its own async lock, so a test can hold
 * that cell without blocking the records.
 */
#include "support/recording_notifier.hpp"

namespace quorvel::testing {

std::string RecordingNotifier::format_trade_closed_message(const notifications::TradeClosedNotification& trade,
                                                           const notifications::GlobalTradingStats& stats) const {
  std::lock_guard lock(mutex_);
  formatted_.push_back({trade, stats});
  return "closed " + trade.trade_id;
}

runtime::Task<runtime::Status> RecordingNotifier::send_message(std::string text) const {
  {
    // The inner block frees the mutex before the coroutine ends. `outcome_` is set only at
    // construction, so it is read without the lock.
    std::lock_guard lock(mutex_);
    sent_.push_back(std::move(text));
  }
  co_return outcome_;
}

std::vector<RecordingNotifier::Formatted> RecordingNotifier::formatted() const {
  std::lock_guard lock(mutex_);
  return formatted_;
}

std::vector<std::string> RecordingNotifier::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

runtime::Task<notifications::NotifierHandle> RecordingNotifierModule::get_global_notifier() const {
  const auto held = co_await cell.read();
  co_return *held;
}

runtime::Task<void> RecordingNotifierModule::set_global_notifier(notifications::NotifierHandle notifier) const {
  auto held = co_await cell.write();
  *held = std::move(notifier);
}

runtime::Result<notifications::NotifierSettings> RecordingNotifierModule::load_config() const {
  std::lock_guard lock(mutex_);
  // Failed loads count too, so loads() gives attempts rather than successes.
  ++loads_;
  return settings_;
}

notifications::NotifierHandle RecordingNotifierModule::make_notifier(notifications::NotifierSettings settings) const {
  std::lock_guard lock(mutex_);
  // The outcome is copied in here, so a later send_outcome() affects only notifiers made after it.
  auto made = std::make_shared<const RecordingNotifier>(std::move(settings), send_outcome_);
  made_.push_back(made);
  return made;
}

void RecordingNotifierModule::save_settings(runtime::Result<notifications::NotifierSettings> settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
}

void RecordingNotifierModule::send_outcome(runtime::Status outcome) {
  std::lock_guard lock(mutex_);
  send_outcome_ = std::move(outcome);
}

std::vector<std::shared_ptr<const RecordingNotifier>> RecordingNotifierModule::made() const {
  std::lock_guard lock(mutex_);
  return made_;
}

std::size_t RecordingNotifierModule::loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

}  // namespace quorvel::testing
