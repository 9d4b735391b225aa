#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "database/raw_transaction.hpp"
#include "database/token_metadata.hpp"
#include "db_files.hpp"

namespace quorvel::database::testing {

TokenMetadata metadata_of(const std::string& mint, std::int64_t fetched_at);

RawTransaction trade_of(const std::string& signature, const std::string& mint, const std::string& tx_type,
                        double price, double sol_amount, std::int64_t timestamp);

// A fresh file with helpers that store token data through the Database under
// test and positions through the second connection.
class TokenDataTest : public FreshDatabase {
 protected:
  void add_token(const std::string& mint, std::int64_t fetched_at);
  void add_trade(const RawTransaction& trade);
  // A row of `trades` for the mint with the given status.
  void add_position(const std::string& id, const std::string& mint, const std::string& status);
  std::int64_t count(const std::string& select);
};

// Runs `body(now)` again until the synchronised clock showed the same
// millisecond before and after it, so that a result that depends on now
// depends on exactly that `now`; answers the body's last result.
template <class F>
auto at_one_instant(F body) -> std::invoke_result_t<F, std::int64_t> {
  for (int attempt = 1;; ++attempt) {
    const std::int64_t now = app::synced_now_ms();
    auto result = body(now);
    if (app::synced_now_ms() == now || attempt == 1000) {
      EXPECT_LT(attempt, 1000) << "the clock moved during every attempt";
      return result;
    }
  }
}

}  // namespace quorvel::database::testing
