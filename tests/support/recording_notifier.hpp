#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "notifications/notifier_module.hpp"
#include "runtime/rwlock.hpp"

namespace quorvel::testing {

// A notifier that records what it was asked to format and send, and answers
// each send with `outcome`.
class RecordingNotifier final : public notifications::Notifier {
 public:
  struct Formatted {
    notifications::TradeClosedNotification trade;
    notifications::GlobalTradingStats stats;
  };

  explicit RecordingNotifier(notifications::NotifierSettings settings, runtime::Status outcome = {})
      : settings_(std::move(settings)), outcome_(std::move(outcome)) {}

  // "closed <trade id>" of the formatted record.
  std::string format_trade_closed_message(const notifications::TradeClosedNotification& trade,
                                          const notifications::GlobalTradingStats& stats) const override;
  runtime::Task<runtime::Status> send_message(std::string text) const override;

  const notifications::NotifierSettings& settings() const { return settings_; }
  std::vector<Formatted> formatted() const;
  std::vector<std::string> sent() const;

 private:
  notifications::NotifierSettings settings_;
  runtime::Status outcome_;
  mutable std::mutex mutex_;
  mutable std::vector<Formatted> formatted_;
  mutable std::vector<std::string> sent_;
};

// The Telegram module as the notification sees it: a cell the test can hold,
// saved settings or the load's error, and notifiers that send with
// `send_outcome`. Every notifier it made is kept.
class RecordingNotifierModule final : public notifications::NotifierModule {
 public:
  runtime::Task<notifications::NotifierHandle> get_global_notifier() const override;
  runtime::Task<void> set_global_notifier(notifications::NotifierHandle notifier) const override;
  runtime::Result<notifications::NotifierSettings> load_config() const override;
  notifications::NotifierHandle make_notifier(notifications::NotifierSettings settings) const override;

  void save_settings(runtime::Result<notifications::NotifierSettings> settings);
  void send_outcome(runtime::Status outcome);
  std::vector<std::shared_ptr<const RecordingNotifier>> made() const;
  std::size_t loads() const;

  // The cell, for holding it and looking inside.
  mutable runtime::AsyncRwLock<notifications::NotifierHandle> cell;

 private:
  mutable std::mutex mutex_;
  runtime::Result<notifications::NotifierSettings> settings_ = runtime::Result<notifications::NotifierSettings>::failure(
      notifications::kNoBotTokenSaved);
  runtime::Status send_outcome_;
  mutable std::vector<std::shared_ptr<const RecordingNotifier>> made_;
  mutable std::size_t loads_ = 0;
};

}  // namespace quorvel::testing
