#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "database/pool/database_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::backtesting::testing {

// A real quorvel.db behind the process's pool, the runtime on a manual
// clock and the process's events recorded; all withdrawn afterwards.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One raw_transactions row; NULL where an optional is empty.
  void add_row(const std::string& signature, const std::string& mint, const std::string& tx_type, double price,
               std::int64_t timestamp, std::optional<double> score = 1.0, std::optional<std::int64_t> block = 7);
  // Runs statements on the file through a connection of the test's own.
  void run_sql(const std::string& statements);

  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  std::string path_;
  std::optional<database::DatabasePool> pool_;
  std::shared_ptr<quorvel::testing::RecordingEmitter> events_ = std::make_shared<quorvel::testing::RecordingEmitter>();
};

}  // namespace quorvel::backtesting::testing
