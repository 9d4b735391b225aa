#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "database/pool/database_pool.hpp"
#include "records/token_data.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"

namespace quorvel::radar::testing {

// Holds the next read of one mint's metadata or stored trades, once the
// pool has answered it, until release(): the call that made it stays in
// flight while others run.
class ReadHold {
 public:
  enum class Read { Metadata, StoredTrades };
  void arm(const std::string& mint, Read read);
  // Blocks until the armed read is held.
  void wait_until_held();
  void release();
  // Called by the reads after each read of `mint`.
  runtime::Task<void> pass(const std::string& mint, Read read);

 private:
  std::mutex mutex_;
  std::optional<std::pair<std::string, Read>> armed_;
  std::optional<runtime::OneShot<bool>::Sender> held_;
  std::optional<runtime::OneShot<bool>::Receiver> held_seen_;
  std::optional<runtime::OneShot<bool>::Sender> release_;
  std::optional<runtime::OneShot<bool>::Receiver> released_;
};

// A real pool on a fresh SQLite file, published as the process's pool and
// as the token cache's reads, over an empty token cache. Reading the stored
// trades of a mint of `failing_mints`, or the metadata of one of
// `failing_metadata_mints`, fails as a locked database would; `read_hold`
// holds the read it is armed for.
class RadarPoolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A metadata row fetched at `fetched_at`.
  void add_metadata(const std::string& mint, std::int64_t fetched_at, const std::string& symbol = "SYM");
  // A stored trade `age_ms` before now_.
  void add_trade(const std::string& mint, std::int64_t age_ms, double sol_amount = 1.0,
                 const std::string& tx_type = "buy");
  void sql(const std::string& statements);
  // The one integer that `select` reads.
  std::int64_t count(const std::string& select);
  // The stored transaction's score column; none when it is NULL or the row is missing.
  std::optional<double> stored_score(const std::string& signature);
  // Caches a record holding only its mint and score.
  void cache_token(const std::string& mint, double score);
  bool is_cached(const std::string& mint);

  runtime::ScopedRuntime runtime_;
  std::int64_t now_ = 0;  // the clock at the start of the test
  std::string path_;
  std::optional<database::DatabasePool> pool_;
  std::shared_ptr<std::set<std::string>> failing_mints_ = std::make_shared<std::set<std::string>>();
  std::shared_ptr<std::set<std::string>> failing_metadata_mints_ = std::make_shared<std::set<std::string>>();
  std::shared_ptr<ReadHold> read_hold_ = std::make_shared<ReadHold>();

 private:
  int next_signature_ = 0;
};

std::vector<std::string> mints_of(const std::vector<records::TokenData>& tokens);

}  // namespace quorvel::radar::testing
