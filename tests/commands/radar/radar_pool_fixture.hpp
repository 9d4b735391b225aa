#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cache/token_data.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/runtime.hpp"

namespace quorvel::commands::radar::testing {

// A real pool on a fresh SQLite file, published as the process's pool and
// as the token cache's reads, over an empty token cache. Reading the stored
// trades of a mint of `failing_mints`, or the metadata of one of
// `failing_metadata_mints`, fails as a locked database would.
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

 private:
  int next_signature_ = 0;
};

std::vector<std::string> mints_of(const std::vector<cache::TokenData>& tokens);

}  // namespace quorvel::commands::radar::testing
