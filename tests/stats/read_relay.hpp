#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/pool/database_pool.hpp"

namespace quorvel::stats::testing {

// A pool whose reads pass through the test on their way to a real pool:
// each is recorded (a custom query by its text, any other by its operation
// name), and those `fail` picks are answered with "relay refused" (or, for
// work run on a connection, dropped) instead.
class ReadRelay {
 public:
  using Pick = std::function<bool(const std::string& label)>;

  ReadRelay(const database::DatabasePool& real, Pick fail);
  ~ReadRelay();

  const database::DatabasePool& pool() const { return *pool_; }
  std::vector<std::string> labels() const;

 private:
  void relay(database::DbOperation operation);

  database::DatabasePool real_;
  Pick fail_;
  mutable std::mutex mutex_;
  std::vector<std::string> labels_;
  std::optional<database::DatabasePool> pool_;
  std::thread thread_;
};

}  // namespace quorvel::stats::testing
