#include "stats/closed_trades.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::stats {
namespace {

modules::TradeRecord trade(const char* id, const char* status, const char* mode) {
  modules::TradeRecord t;
  t.id = id;
  t.status = status;
  t.mode = mode;
  return t;
}

TEST(FilterClosedTradesMatching, ExactStatusAndModeInListOrder) {
  const std::vector<modules::TradeRecord> trades = {
      trade("a", "closed", "real"),   trade("b", "closed", "Real"),       trade("c", "closed", "real "),
      trade("d", "partial", "real"),  trade("e", "Closed", "real"),       trade("f", "closed", "simulation"),
      trade("g", "open", "real"),     trade("h", "closed", "real"),
  };
  const auto ids = [&](const char* mode) {
    std::vector<std::string> out;
    for (const modules::TradeRecord& kept : filter_closed_trades_matching(trades, mode)) out.push_back(kept.id);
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
