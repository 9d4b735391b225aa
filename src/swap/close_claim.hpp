#pragma once

#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace quorvel::swap {

// Keeps two closes from selling the same tokens: a close (a manual one, or a
// sell engine's sale) claims its mint or its trade ids for as long as it
// runs, and a second close of any of them is refused. Claims are
// process-wide.
class CloseClaim {
 public:
  // Claims every key, or none of them: the error names the first one that
  // another close holds ("A close is already running for {}").
  static runtime::Result<CloseClaim> acquire(std::vector<std::string> keys);

  CloseClaim(CloseClaim&& other) noexcept;
  CloseClaim& operator=(CloseClaim&&) = delete;
  CloseClaim(const CloseClaim&) = delete;
  CloseClaim& operator=(const CloseClaim&) = delete;
  ~CloseClaim();

 private:
  explicit CloseClaim(std::vector<std::string> keys) : keys_(std::move(keys)) {}

  std::vector<std::string> keys_;
};

}  // namespace quorvel::swap
