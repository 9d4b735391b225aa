#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/pool/database_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::upkeep::testing {

inline constexpr std::int64_t kNow = 1'700'000'000'000;
inline constexpr std::int64_t kMinute = 60'000;

// A real pool on a fresh quorvel.db published as the process's pool, an
// empty token cache, the process's events recorded, the clocks held at kNow.
class UpkeepTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A metadata row; `symbol` none leaves the column NULL.
  void add_metadata(const std::string& mint, std::int64_t fetched_at = kNow - 10 * kMinute,
                    std::optional<std::string> symbol = "SYM", std::optional<std::string> dev = std::nullopt);
  // A stored transaction `age_ms` before kNow.
  void add_tx(const std::string& mint, double price, std::int64_t age_ms, const std::string& trader = "Trader",
              const std::string& tx_type = "buy");
  void add_trade_row(const std::string& mint, const std::string& status);
  void sql(const std::string& statements);
  std::int64_t count(const std::string& select);
  // The text of a one-value query; empty for NULL.
  std::string text(const std::string& select);
  // Caches a record with the figures the cleanups read.
  void cache_token(const std::string& mint, std::int64_t last_transaction = kNow, double score = 50.0);
  bool is_cached(const std::string& mint);

  runtime::ManualClock clock_;
  runtime::ManualWallClock wall_{kNow};
  runtime::ScopedRuntime runtime_;
  std::string path_;
  std::optional<database::DatabasePool> pool_;
  std::shared_ptr<quorvel::testing::RecordingEmitter> events_ =
      std::make_shared<quorvel::testing::RecordingEmitter>();
  quorvel::testing::LogCapture log_;

 private:
  int next_signature_ = 0;
};

// The first event of that name, if one was sent.
std::optional<quorvel::testing::RecordingEmitter::Sent> first_event(
    const std::vector<quorvel::testing::RecordingEmitter::Sent>& sent, const std::string& event);

// Also publishes an application object that holds a fresh rugpulls.db.
class ArchiveTest : public UpkeepTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::int64_t archive_count(const std::string& select);
  std::string archive_value(const std::string& select);
  void archive_sql(const std::string& statements);

  std::string archive_path_;
};

}  // namespace quorvel::upkeep::testing
