#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "utils/bounded_map.hpp"

namespace quorvel::stream {

// Texts already told of, so that a line is logged once per text; the oldest
// are let go of past `capacity`.
class TextsTold {
 public:
  explicit TextsTold(std::size_t capacity) : told_(capacity) {}
  // True the first time `text` is given.
  bool first_time(const std::string& text);

 private:
  std::mutex mutex_;
  utils::BoundedMap<std::string, bool> told_;
};

// The frames of the stream that were left unread, by reason.
struct StreamStatistics {
  std::atomic<std::uint64_t> unused_events{0};
  std::atomic<std::uint64_t> other_venues{0};
  // Quoted in another mint without what it is worth in SOL.
  std::atomic<std::uint64_t> unpriced_quotes{0};
  // The service's own answers ("message" or "error"), no events.
  std::atomic<std::uint64_t> service_answers{0};

  TextsTold quote_mints_told{1024};
  TextsTold answers_told{1024};

  std::uint64_t left_unread() const {
    return unused_events.load() + other_venues.load() + unpriced_quotes.load() + service_answers.load();
  }
};

}  // namespace quorvel::stream
