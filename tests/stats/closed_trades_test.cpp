/*
 * Checks that closed trades are picked by exact text: the status must be "closed", the mode must
 * equal the argument, and the kept entries refer to the caller's own records in list order.
 */
#include "stats/closed_trades.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::stats {
namespace {

records::TradeRecord listed_trade(const char* id, const char* status, const char* mode) {
  records::TradeRecord t;
  t.id = id;
  t.status = status;
  t.mode = mode;
  return t;
}

TEST(FilterClosedTradesMatching, ExactStatusAndModeInListOrder) {
  // For "real", b fails on its capital letter, c on the trailing blank, d, e and g on their status
  // and f on its mode, which leaves a and h.
  const std::vector<records::TradeRecord> trades = {
      listed_trade("a", "closed", "real"),   listed_trade("b", "closed", "Real"),       listed_trade("c", "closed", "real "),
      listed_trade("d", "partial", "real"),  listed_trade("e", "Closed", "real"),       listed_trade("f", "closed", "simulation"),
      listed_trade("g", "open", "real"),     listed_trade("h", "closed", "real"),
  };
  const auto ids = [&](const char* mode) {
    std::vector<std::string> out;
    for (const records::TradeRecord& kept : filter_closed_trades_matching(trades, mode)) out.push_back(kept.id);
    return out;
  };
  EXPECT_THAT(ids("real"), ::testing::ElementsAre("a", "h"));
  EXPECT_THAT(ids("simulation"), ::testing::ElementsAre("f"));
  EXPECT_TRUE(ids("").empty());
  EXPECT_TRUE(filter_closed_trades_matching({}, "real").empty());
  // References into the list, not copies.
  EXPECT_EQ(&filter_closed_trades_matching(trades, "real").front().get(), &trades[0]);
}

}  // namespace
}  // namespace quorvel::stats
