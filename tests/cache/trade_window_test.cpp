#include "cache/trade_window.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/pool/trades_read_limit.hpp"

namespace quorvel::cache {
namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;

// The `index`th stored trade; three in a row share a millisecond, so that the
// oldest millisecond usually holds more than the one trade that leaves.
database::RawTransaction stored(std::size_t index) {
  database::RawTransaction tx;
  tx.signature = "sig-" + std::to_string(index);
  tx.tx_type = "buy";
  tx.timestamp = kStart + static_cast<std::int64_t>(index / 3);
  return tx;
}

// The first `count` stored trades as the store's read answers them: the
// newest as many as it reads, equal times newest stored first.
std::vector<std::size_t> read_newest_first(std::size_t count) {
  std::vector<std::size_t> indexes(count);
  for (std::size_t i = 0; i < count; ++i) indexes[i] = i;
  std::sort(indexes.begin(), indexes.end(), [](std::size_t a, std::size_t b) {
    return stored(a).timestamp != stored(b).timestamp ? stored(a).timestamp > stored(b).timestamp : a > b;
  });
  indexes.resize(std::min(count, std::size_t{database::kPoolTradesReadPerMint}));
  return indexes;
}

// The same in the calculation's order: oldest first, equal times newest stored first.
std::vector<std::string> expected_in_time_order(std::size_t count) {
  auto indexes = read_newest_first(count);
  std::sort(indexes.begin(), indexes.end(), [](std::size_t a, std::size_t b) {
    return stored(a).timestamp != stored(b).timestamp ? stored(a).timestamp < stored(b).timestamp : a > b;
  });
  std::vector<std::string> out;
  for (const auto i : indexes) out.push_back(stored(i).signature);
  return out;
}

std::vector<std::string> signatures(const TradeWindow& window) {
  std::vector<std::string> out;
  for (const auto& tx : window.in_time_order()) out.push_back(tx.signature);
  return out;
}

// The window stays what the read would answer while trades keep coming, far
// enough that the trades which left are dropped from memory more than once.
TEST(TradeWindow, KeepsWhatTheReadWouldAnswerAsTradesPushTheOldestOut) {
  const std::size_t history = database::kPoolTradesReadPerMint;
  std::vector<database::RawTransaction> newest_first;
  for (const auto i : read_newest_first(history)) newest_first.push_back(stored(i));
  TradeWindow window(std::move(newest_first));
  ASSERT_EQ(signatures(window), expected_in_time_order(history));

  const std::vector<std::size_t> checked_after = {1, 2, 3, 4, 1'000, 1'666, 1'667, 1'668, 1'669, 3'000, 4'000};
  for (std::size_t added = 1; added <= checked_after.back(); ++added) {
    auto tx = stored(history + added - 1);
    ASSERT_TRUE(window.accepts(tx)) << "trade " << added;
    window.add(std::move(tx));
    ASSERT_EQ(window.trades(), database::kPoolTradesReadPerMint);
    if (std::find(checked_after.begin(), checked_after.end(), added) != checked_after.end())
      ASSERT_EQ(signatures(window), expected_in_time_order(history + added)) << "after " << added << " new trades";
  }
  EXPECT_FALSE(window.accepts(stored(0))) << "older than the newest";
  EXPECT_FALSE(window.accepts(stored(history + checked_after.back() - 1))) << "a signature it holds";
}

}  // namespace
}  // namespace quorvel::cache
