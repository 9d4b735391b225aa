#include "modules/commands/list_conversions.hpp"

#include <gmock/gmock.h>

namespace quorvel::modules::commands {
namespace {

using ::testing::ElementsAre;

TradeRecord trade(std::string id, std::string status, std::optional<std::int64_t> closed) {
  TradeRecord t;
  t.id = std::move(id);
  t.status = std::move(status);
  t.closeDate = closed;
  return t;
}

std::vector<std::string> ids(const std::vector<TradeRecord>& trades) {
  std::vector<std::string> out;
  for (const auto& t : trades) out.push_back(t.id);
  return out;
}

TEST(ListConversions, RecentTradesAreRunningOrClosedSinceTheCutOff) {
  constexpr std::int64_t kCutoff = 1'000;
  const std::vector<TradeRecord> trades = {
      trade("open", "open", std::nullopt),
      trade("partial", "partial", std::nullopt),
      trade("closed-at-cut-off", "closed", kCutoff),
      trade("closed-before", "closed", kCutoff - 1),
      trade("closed-undated", "closed", std::nullopt),
      trade("Open-undated", "Open", std::nullopt),
      trade("Open-recent", "Open", kCutoff + 5),
      trade("open-long-ago", "open", 1),
  };
  EXPECT_THAT(ids(recent_trades(trades, kCutoff)),
              ElementsAre("open", "partial", "closed-at-cut-off", "Open-recent", "open-long-ago"));
  EXPECT_TRUE(recent_trades({}, kCutoff).empty());
}

TEST(ListConversions, MintsAndArchivedTransactionsKeepTheirOrder) {
  std::vector<database::TokenMetadata> rows(3);
  rows[0].mint = "MintC";
  rows[1].mint = "MintA";
  rows[2].mint = "MintB";
  rows[1].name = "dropped";
  EXPECT_THAT(metadata_mints(rows), ElementsAre("MintC", "MintA", "MintB"));

  database::RawTransaction raw;
  raw.signature = "Sig1";
  raw.mint = "MintA";
  raw.trader_public_key = "Trader";
  raw.tx_type = "buy";
  raw.token_amount = 1'000.0;
  raw.sol_amount = 0.5;
  raw.price = 0.0005;
  raw.market_cap_sol = 30.0;
  raw.timestamp = 1'700'000'000'000;
  raw.pool = "pump";
  raw.v_sol_in_bonding_curve = 31.0;
  raw.block = 7;
  database::RawTransaction second = raw;
  second.signature = "Sig2";
  EXPECT_THAT(archived_transactions({raw, second}),
              ElementsAre(ArchivedTransaction{"Sig1", "MintA", "Trader", "buy", 1'000.0, 0.5, 0.0005, 30.0,
                                              1'700'000'000'000},
                          ArchivedTransaction{"Sig2", "MintA", "Trader", "buy", 1'000.0, 0.5, 0.0005, 30.0,
                                              1'700'000'000'000}));
}

}  // namespace
}  // namespace quorvel::modules::commands
