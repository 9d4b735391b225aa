#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "events/events_sources.hpp"
#include "radar/radar_init_flags.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"
#include "support/log_capture.hpp"
#include "support/recording_emitter.hpp"
#include "utils/json/convert.hpp"

namespace quorvel::testing {

// What a RecordingEmitter was given, each payload as its text; it refuses the
// events it is told to refuse, as the shell refuses an event it cannot send.
class RecordedEvents {
 public:
  struct Sent {
    std::string event;
    std::string text;
  };

  static constexpr const char* kRefusal = "window is gone";

  const events::EventEmitter& sink() const { return emitter_; }
  void refuse(std::string event) { emitter_.fail_event(std::move(event), kRefusal); }

  // Refused emissions included, in the order they were made.
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& s : emitter_.sent()) out.push_back({s.event, s.is_text ? s.text : utils::json::to_text(s.value)});
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& s : emitter_.sent()) out.push_back(s.event);
    return out;
  }
  // The payload text of the one emission of `event`; empty when it was not made once.
  std::string text_of(const std::string& event) const {
    std::vector<std::string> found;
    for (const auto& s : sent()) {
      if (s.event == event) found.push_back(s.text);
    }
    EXPECT_EQ(found.size(), 1u) << event;
    return found.size() == 1 ? found[0] : std::string();
  }
  nlohmann::json value_of(const std::string& event) const {
    const std::string text = text_of(event);
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
  }

 private:
  RecordingEmitter emitter_;
};

// The database pool's reads, answering what a test puts in; keeps the names
// of the reads it was asked for.
class FakeEventPool final : public events::EventPoolReads {
 public:
  events::TradeStats trade_stats;
  runtime::Result<events::DatabaseCounts> token_stats = events::DatabaseCounts{};
  runtime::Result<std::vector<records::TradeRecord>> open_trades = std::vector<records::TradeRecord>{};
  runtime::Result<std::int64_t> closed_count = std::int64_t{0};
  runtime::Result<std::vector<records::TradeRecord>> all_trades = std::vector<records::TradeRecord>{};
  runtime::Result<nlohmann::json> portfolio = nlohmann::json::object();

  runtime::Task<events::TradeStats> get_trade_stats() const override {
    note("get_trade_stats");
    co_return trade_stats;
  }
  runtime::Task<runtime::Result<events::DatabaseCounts>> get_token_stats() const override {
    note("get_token_stats");
    co_return token_stats;
  }
  runtime::Task<runtime::Result<std::vector<records::TradeRecord>>> get_open_trades() const override {
    note("get_open_trades");
    co_return open_trades;
  }
  runtime::Task<runtime::Result<std::int64_t>> get_closed_trades_count() const override {
    note("get_closed_trades_count");
    co_return closed_count;
  }
  runtime::Task<runtime::Result<std::vector<records::TradeRecord>>> list_trades() const override {
    note("list_trades");
    co_return all_trades;
  }
  runtime::Task<runtime::Result<nlohmann::json>> calculate_portfolio_stats() const override {
    note("calculate_portfolio_stats");
    co_return portfolio;
  }

  std::vector<std::string> reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  void note(const char* read) const {
    std::lock_guard lock(mutex_);
    reads_.push_back(read);
  }
  mutable std::mutex mutex_;
  mutable std::vector<std::string> reads_;
};

// The balance manager: answers its snapshot, or a failure.
class FakeBalanceSource final : public events::EventBalanceSource {
 public:
  runtime::Result<records::BalanceSnapshot> snapshot = records::BalanceSnapshot{};
  mutable int recalculations = 0;

  runtime::Task<runtime::Result<records::BalanceSnapshot>> recalculate_manual_update() const override {
    ++recalculations;
    co_return snapshot;
  }
};

// A runtime, a captured log at debug level, a recorder, a fake pool and a
// fake balance manager published for the emitters; all reset afterwards.
class EventsTest : public ::testing::Test {
 protected:
  EventsTest() {
    logging::set_level(logging::Level::Debug);
    events::set_event_pool(pool_);
    events::set_event_balance_source(balance_);
  }
  ~EventsTest() override {
    events::set_event_pool(nullptr);
    events::set_event_balance_source(nullptr);
    runtime::CLOCK_OFFSET_MS.store(0);
    radar::RADAR_INIT_IN_PROGRESS.store(false);
  }

  // Runs an emitter, noting the synchronised clock around it.
  template <class T>
  T run(runtime::Task<T> task) {
    before_ = runtime::synced_now_ms();
    if constexpr (std::is_void_v<T>) {
      runtime::block_on(std::move(task));
      after_ = runtime::synced_now_ms();
    } else {
      T result = runtime::block_on(std::move(task));
      after_ = runtime::synced_now_ms();
      return result;
    }
  }
  template <class F>
  void run_plain(F&& emit) {
    before_ = runtime::synced_now_ms();
    emit();
    after_ = runtime::synced_now_ms();
  }

  // `text` with each "timestamp" taken during the last run written as NOW;
  // a time stamp from elsewhere stays as it is.
  std::string masked(const std::string& text) const {
    static const std::string key = R"("timestamp":)";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, from)) {
      const char* digits = text.data() + at + key.size();
      std::int64_t value = 0;
      const auto [end, ec] = std::from_chars(digits, text.data() + text.size(), value);
      const bool now = ec == std::errc() && value >= before_ && value <= after_;
      out.append(text, from, at + key.size() - from);
      out += now ? std::string("NOW") : std::string(digits, end);
      from = static_cast<std::size_t>(end - text.data());
    }
    out.append(text, from);
    return out;
  }
  std::string masked_text_of(const std::string& event) const { return masked(events_.text_of(event)); }

  // The messages of the log lines written, without time, level and target;
  // `level` "WARN " keeps the warnings only.
  std::vector<std::string> messages(std::string_view level = "") const {
    std::vector<std::string> out;
    for (const auto& line : log_.lines()) {
      const auto start = line.find("] ");
      if (line.find(std::string(" ") + std::string(level)) == std::string::npos || start == std::string::npos) continue;
      out.push_back(line.substr(start + 2));
    }
    return out;
  }
  std::vector<std::string> warnings() const { return messages("WARN "); }

  runtime::ScopedRuntime runtime_;
  LogCapture log_;
  RecordedEvents events_;
  const events::EventEmitter& sink_ = events_.sink();
  std::shared_ptr<FakeEventPool> pool_ = std::make_shared<FakeEventPool>();
  std::shared_ptr<FakeBalanceSource> balance_ = std::make_shared<FakeBalanceSource>();
  std::int64_t before_ = 0;
  std::int64_t after_ = 0;
};

}  // namespace quorvel::testing
