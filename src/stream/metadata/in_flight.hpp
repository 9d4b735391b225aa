#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>
#include <variant>

#include "utils/bounded_map.hpp"

namespace quorvel::stream::metadata {

// The mints whose metadata is being fetched, and the last rejected clones,
// which stay claimed so that nobody fetches them again. A plain mutex: every
// operation is one look-up and one insertion or removal.
class InFlightMints {
 public:
  explicit InFlightMints(std::size_t max_rejected = 10'000) : rejected_(max_rejected) {}

  // True when the mint was free and is now claimed.
  bool claim(const std::string& mint);
  // Ends a claim; a rejected mint moves to the bounded list of rejected clones.
  void release(const std::string& mint, bool rejected);
  bool contains(const std::string& mint) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> fetching_;
  utils::BoundedMap<std::string, std::monostate> rejected_;
};

// Releases its claim however the fetch ends, cancellation and exceptions included.
class InFlightClaim {
 public:
  InFlightClaim(InFlightMints& registry, std::string mint) : registry_(registry), mint_(std::move(mint)) {}
  InFlightClaim(const InFlightClaim&) = delete;
  InFlightClaim& operator=(const InFlightClaim&) = delete;
  ~InFlightClaim() { registry_.release(mint_, rejected_); }

  void mark_rejected() { rejected_ = true; }

 private:
  InFlightMints& registry_;
  std::string mint_;
  bool rejected_ = false;
};

}  // namespace quorvel::stream::metadata
