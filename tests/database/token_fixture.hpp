#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "database/raw_transaction.hpp"
#include "database/token_metadata.hpp"
#include "runtime/clock.hpp"
#include "runtime/synced_clock.hpp"
#include "support/db_files.hpp"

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

// Runs `call` with the synchronised clock reading exactly `now` throughout.
template <class F>
auto at_time(std::int64_t now, F call) -> std::invoke_result_t<F> {
  const std::int64_t saved_offset = runtime::CLOCK_OFFSET_MS.exchange(0);
  runtime::ManualWallClock clock(now);
  auto result = call();
  runtime::CLOCK_OFFSET_MS.store(saved_offset);
  return result;
}

}  // namespace quorvel::database::testing
