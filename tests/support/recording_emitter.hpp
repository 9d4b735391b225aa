#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/event_emitter.hpp"

namespace quorvel::testing {

// Stands in for the shell's event emission: records every event, and fails
// each emission with `failure` while that is set, and each emission of one
// event with the failure that fail_event gave it.
class RecordingEmitter final : public events::EventEmitter {
 public:
  struct Sent {
    std::string event;
    nlohmann::json value;  // value payloads
    std::string text;      // pre-serialised payloads
    bool is_text = false;

    // The payload as a value, however it was sent.
    nlohmann::json payload() const { return is_text ? nlohmann::json::parse(text) : value; }
  };

  runtime::Status emit(std::string_view event, const nlohmann::json& payload) const override {
    return record({std::string(event), payload, {}, false});
  }
  runtime::Status emit(std::string_view event, const events::JsonText& payload) const override {
    return record({std::string(event), nullptr, payload.text, true});
  }

  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Waits (at most `limit`) until `count` events were sent; gives what was sent.
  std::vector<Sent> wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return sent_.size() >= count; });
    return sent_;
  }
  void fail_with(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  void fail_event(std::string event, std::string failure) {
    std::lock_guard lock(mutex_);
    event_failures_[std::move(event)] = std::move(failure);
  }

 private:
  runtime::Status record(Sent sent) const {
    std::lock_guard lock(mutex_);
    const auto refused = event_failures_.find(sent.event);
    sent_.push_back(std::move(sent));
    changed_.notify_all();
    if (refused != event_failures_.end()) return runtime::Status::failure(refused->second);
    return failure_ ? runtime::Status::failure(*failure_) : runtime::Status{};
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<Sent> sent_;
  std::optional<std::string> failure_;
  std::map<std::string, std::string, std::less<>> event_failures_;
};

// The events' names, in the order they were sent.
inline std::vector<std::string> event_names(const std::vector<RecordingEmitter::Sent>& sent) {
  std::vector<std::string> names;
  for (const auto& s : sent) names.push_back(s.event);
  return names;
}

// How many of them were `event`.
inline std::size_t count_of(const std::vector<RecordingEmitter::Sent>& sent, std::string_view event) {
  std::size_t n = 0;
  for (const auto& s : sent) n += s.event == event;
  return n;
}

}  // namespace quorvel::testing
