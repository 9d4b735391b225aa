/*
 * Sorts the same three trades with two comparators, one using close times normalised to
 * milliseconds and one using them as stored.
 */
#include "records/trade_close_order.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::records {
namespace {

TradeRecord closed(std::string id, std::optional<std::int64_t> close) {
  TradeRecord t;
  t.id = std::move(id);
  t.status = "closed";
  t.closeDate = close;
  return t;
}

TEST(TradeCloseOrder, OldestCloseFirstThenById) {
  // The first two close at the same instant, written once in seconds and once in milliseconds. `b`
  // stands before `a`, so a stable sort would leave it there if the id did not break the tie.
  const std::vector<TradeRecord> trades = {closed("b", 1'700'000'000), closed("a", 1'700'000'000'000),
                                           closed("c", std::nullopt)};
  const auto ids_by = [&](auto before) {
    std::vector<TradeRecord> sorted = trades;
    std::stable_sort(sorted.begin(), sorted.end(), before);
    std::vector<std::string> ids;
    for (const TradeRecord& t : sorted) ids.push_back(t.id);
    return ids;
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(ids_by(trades_by_close_time_ms), (Ids{"c", "a", "b"}));  // seconds taken as ms: a tie, then by id
  // Compared as stored, 1700000000 is smaller than 1700000000000, so `b` comes before `a`. The
  // trade without a close date counts as 0.
  EXPECT_EQ(ids_by(trades_by_close_time), (Ids{"c", "b", "a"}));
  EXPECT_EQ(close_time_ms(trades[0]), 1'700'000'000'000);
  EXPECT_EQ(close_time_ms(trades[2]), 0);
}

}  // namespace
}  // namespace quorvel::records
