#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "database/raw_transaction.hpp"
#include "database/token_metadata.hpp"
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

// Runs `call` with the synchronised clock reading exactly `now`: the clock
// offset is set by hand at the start of a fresh millisecond, and the call is
// made again until the clock stayed on that millisecond. For calls that only
// read. The offset is put back afterwards.
template <class F>
auto at_time(std::int64_t now, F call) -> std::invoke_result_t<F> {
  const std::int64_t saved_offset = app::CLOCK_OFFSET_MS.load();
  for (int attempt = 1;; ++attempt) {
    const std::int64_t tick = app::synced_now_ms();
    while (app::synced_now_ms() == tick) {
    }
    app::CLOCK_OFFSET_MS.store(app::CLOCK_OFFSET_MS.load() + now - app::synced_now_ms());
    auto result = call();
    const bool steady = app::synced_now_ms() == now;
    app::CLOCK_OFFSET_MS.store(saved_offset);
    if (steady || attempt == 100) {
      EXPECT_TRUE(steady) << "the clock moved during every attempt";
      return result;
    }
  }
}

// Runs `call` once with the synchronised clock set to read `now` as it
// starts; the clock runs on during the call. For calls that write, whose
// data keep clear of the exact boundaries. The offset is put back afterwards.
template <class F>
auto from_time(std::int64_t now, F call) -> std::invoke_result_t<F> {
  const std::int64_t saved_offset = app::CLOCK_OFFSET_MS.load();
  app::CLOCK_OFFSET_MS.store(saved_offset + now - app::synced_now_ms());
  auto result = call();
  app::CLOCK_OFFSET_MS.store(saved_offset);
  return result;
}

}  // namespace quorvel::database::testing
