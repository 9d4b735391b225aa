#include "cache/trade_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cache/token_calculation.hpp"
#include "database/pool/trades_read_limit.hpp"

namespace quorvel::cache {
namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr std::size_t kHistory = database::kPoolTradesReadPerMint;
// From the first trade after the history on, for this many trades, nine in
// ten have a wallet of their own, enough that the window lets go of the
// numbers of the wallets whose trades all left, while the tenth is one of
// three wallets that keep trading; then the first wallets trade again.
constexpr std::size_t kEverNewWallets = 12'000;
// A first wallet trades once among them, after its trades left and before
// the window numbers its wallets afresh (about 11,200 trades after the history).
constexpr std::size_t kWalletBack = kHistory + 7'001;

// The `index`th stored trade; three in a row share a millisecond, so that the
// oldest millisecond usually holds more than the one trade that leaves.
database::RawTransaction stored(std::size_t index) {
  database::RawTransaction tx;
  tx.signature = "sig-" + std::to_string(index);
  const bool ever_new = index >= kHistory && index < kHistory + kEverNewWallets;
  if (!ever_new) {
    tx.trader_public_key = "W" + std::to_string(index % 11);
  } else if (index == kWalletBack) {
    tx.trader_public_key = "W5";
  } else {
    tx.trader_public_key = index % 10 == 0 ? "R" + std::to_string(index / 10 % 3) : "New" + std::to_string(index);
  }
  tx.tx_type = index % 13 == 0 ? "create" : index % 7 == 0 ? "Buy" : index % 5 == 0 ? "sell" : "buy";
  tx.price = 1e-6 * (1.0 + static_cast<double>(index % 17) / 100.0);
  tx.sol_amount = 0.1 + static_cast<double>(index % 9) * 0.05;
  tx.token_amount = tx.sol_amount / tx.price;
  tx.market_cap_sol = index % 4 == 0 ? 0.0 : tx.price * 1e9;
  tx.v_sol_in_bonding_curve = 30.0 + static_cast<double>(index % 5);
  tx.timestamp = kStart + static_cast<std::int64_t>(index / 3);
  return tx;
}

// One token's stored trades in their order of storing.
using StoredTrades = std::vector<database::RawTransaction>;

StoredTrades stored_trades(database::RawTransaction (*stored)(std::size_t index), std::size_t count) {
  StoredTrades trades;
  for (std::size_t i = 0; i < count; ++i) trades.push_back(stored(i));
  return trades;
}

// The first `count` stored trades as the store's read answers them: the
// newest as many as it reads, equal times newest stored first.
std::vector<std::size_t> read_newest_first(const StoredTrades& trades, std::size_t count) {
  std::vector<std::size_t> indexes(count);
  for (std::size_t i = 0; i < count; ++i) indexes[i] = i;
  std::sort(indexes.begin(), indexes.end(), [&](std::size_t a, std::size_t b) {
    return trades[a].timestamp != trades[b].timestamp ? trades[a].timestamp > trades[b].timestamp : a > b;
  });
  indexes.resize(std::min(count, kHistory));
  return indexes;
}

TradeWindow window_of_history(const StoredTrades& trades) {
  std::vector<database::RawTransaction> newest_first;
  for (const auto i : read_newest_first(trades, kHistory)) newest_first.push_back(trades[i]);
  return TradeWindow(std::move(newest_first));
}

// The window's record and scam finding against the calculation's over what
// the read would answer after `count` stored trades; answers the finding.
ScamDetectionResult expect_record_of_read(const TradeWindow& window, const StoredTrades& trades,
                                                    std::size_t count, const database::RecordMetadata& metadata) {
  const std::int64_t now_ms = trades[count - 1].timestamp + 30'000;
  std::vector<database::RawTransaction> read;
  for (const auto i : read_newest_first(trades, count)) read.push_back(trades[i]);
  ScamDetectionResult scam, expected_scam;
  const records::TokenData record = window.record(metadata, {}, 150.0, now_ms, scam);
  const records::TokenData expected = build_token_data(metadata, std::move(read), {}, 150.0, now_ms, &expected_scam);
  EXPECT_EQ(record, expected) << "after " << count << " stored trades";
  EXPECT_EQ(scam, expected_scam) << "after " << count << " stored trades";
  return scam;
}

// The window gives the calculation's record over what the read would answer
// while trades keep coming: far enough that the trades which left are
// dropped from memory more than once, that its wallets are numbered afresh,
// and that wallets whose numbers it let go of trade again.
TEST(TradeWindow, GivesTheRecordOfWhatTheReadWouldAnswerAsTradesPushTheOldestOut) {
  database::RecordMetadata metadata;
  metadata.mint = "Mint";
  // The developer is one of the wallets that keep trading, whose trades all
  // leave once the first wallets trade again.
  metadata.dev_address = "R1";
  metadata.total_supply = 1e12;
  metadata.dev_initial_buy = 1e10;
  const std::vector<std::size_t> checked_after = {1,     2,     3,      4,      1'000,  1'666,  1'667,  1'668,
                                                  1'669, 4'000, 7'002,  11'500, 12'001, 12'002, 12'400, 17'100};
  const StoredTrades trades = stored_trades(stored, kHistory + checked_after.back());
  TradeWindow window = window_of_history(trades);
  expect_record_of_read(window, trades, kHistory, metadata);
  for (std::size_t added = 1; added <= checked_after.back(); ++added) {
    const auto& tx = trades[kHistory + added - 1];
    ASSERT_TRUE(window.accepts(tx)) << "trade " << added;
    window.add(tx);
    ASSERT_EQ(window.trades(), kHistory);
    if (std::find(checked_after.begin(), checked_after.end(), added) != checked_after.end())
      expect_record_of_read(window, trades, kHistory + added, metadata);
  }
  EXPECT_FALSE(window.accepts(trades.front())) << "older than the newest";
  EXPECT_FALSE(window.accepts(trades.back())) << "a signature it holds";
}

// A busy token's trades: bursts of buys and sells a few seconds apart, of
// more or fewer wallets, two of many buyers only (the larger leaves the
// window, the other comes), some trades sharing a millisecond, in some
// bursts wallets that sell what they just bought, and a whale's buys that
// leave.
database::RawTransaction busy_stored(std::size_t index) {
  const std::size_t burst = index / 12;
  const std::size_t in_burst = index % 12;
  const bool many_buyers = burst == 100 || burst == 420;
  // Twelve buyers, or eight of whom the last two trade last, or a few.
  const std::size_t wallet = burst == 100   ? in_burst
                             : burst == 420 ? (in_burst < 10 ? in_burst % 6 : in_burst - 4)
                                            : in_burst % (1 + burst % 5);
  // Early on, one wallet opens each burst with a large buy.
  const bool whale = burst >= 60 && burst < 80 && in_burst == 0;
  database::RawTransaction tx;
  tx.signature = "busy-" + std::to_string(index);
  tx.trader_public_key = whale ? "Whale" : "B" + std::to_string((burst + wallet) % 23);
  const bool sell = in_burst % 2 == 1 && !many_buyers;
  tx.tx_type = index % 31 == 0 ? "Buy" : index % 43 == 0 ? "create" : sell ? "sell" : "buy";
  tx.price = 1e-6 * (1.0 + static_cast<double>(index % 19) / 50.0);
  // In every third burst a buy and the next sell move the same tokens.
  tx.token_amount = 1e5 * static_cast<double>(1 + (burst % 3 == 0 ? index / 2 : index) % 7);
  tx.sol_amount = tx.token_amount * tx.price * (whale ? 400.0 : 1.0);
  tx.market_cap_sol = tx.price * 1e9;
  tx.v_sol_in_bonding_curve = 30.0;
  // Bursts 7.5 s apart, trades 0.4 s apart in one, the fifth and sixth of a
  // burst in one millisecond, and the last two.
  const std::size_t step = in_burst == 5 || in_burst == 11 ? in_burst - 1 : in_burst;
  tx.timestamp = kStart + static_cast<std::int64_t>(burst) * 7'500 + static_cast<std::int64_t>(step) * 400;
  return tx;
}

// Takes in the stored trades after the history one by one, checking the
// record against the calculation after every `step`th; answers the findings.
std::vector<ScamDetectionResult> expect_records_as_trades_come(const StoredTrades& trades, std::size_t step,
                                                                         const database::RecordMetadata& metadata) {
  TradeWindow window = window_of_history(trades);
  std::vector<ScamDetectionResult> findings{expect_record_of_read(window, trades, kHistory, metadata)};
  for (std::size_t count = kHistory + 1; count <= trades.size(); ++count) {
    window.add(trades[count - 1]);
    if (count % step != 0) continue;
    findings.push_back(expect_record_of_read(window, trades, count, metadata));
    if (::testing::Test::HasFailure()) break;
  }
  return findings;
}

// Every figure the window keeps in step (each wallet's holding and round
// trips, the buyers of each burst, the first and the last candle) follows the
// calculation trade by trade, as bursts of many buyers, round trips and
// candles leave the window and come into it.
TEST(TradeWindow, KeepsTheScamFindingsAndCandlesOfABusyTokenInStep) {
  database::RecordMetadata metadata;
  metadata.mint = "Busy";
  metadata.dev_address = "B7";
  metadata.total_supply = 1e12;
  // Every seventh trade, so that each place in a burst is checked.
  const auto findings = expect_records_as_trades_come(stored_trades(busy_stored, kHistory + 1'500), 7, metadata);
  // The trades moved each of the findings the window keeps.
  const auto varied = [&](double ScamDetectionResult::*score) {
    return std::any_of(findings.begin(), findings.end(),
                       [&](const auto& finding) { return finding.*score != findings.front().*score; });
  };
  EXPECT_TRUE(varied(&ScamDetectionResult::wash_trading_score));
  EXPECT_TRUE(varied(&ScamDetectionResult::coordinated_buy_score));
  EXPECT_TRUE(varied(&ScamDetectionResult::concentration_score));
}

// Prices that rise through the history and fall after it, so that the
// lowest price leaves with the oldest trades, then the highest; three trades
// share each millisecond, as in stored().
database::RawTransaction trending_stored(std::size_t index) {
  database::RawTransaction tx = stored(index);
  const double step = index < kHistory ? static_cast<double>(index) : static_cast<double>(2 * kHistory - index);
  tx.price = 1e-6 * (1.0 + step / 1'000.0);
  tx.token_amount = tx.sol_amount / tx.price;
  tx.market_cap_sol = tx.price * 1e9;
  return tx;
}

// The extremes of the prices and capitalisations follow the calculation as
// the lowest and the highest trades leave.
TEST(TradeWindow, KeepsTheExtremesAsTheTradesHoldingThemLeave) {
  database::RecordMetadata metadata;
  metadata.mint = "Trend";
  expect_records_as_trades_come(stored_trades(trending_stored, 2 * kHistory + 300), 97, metadata);
}

// The same double, telling -0 from 0 and NaN for NaN.
bool same_figure(double a, double b) {
  return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

// Where the kept extremes cannot stand for a walk in order (a figure that is
// not a number, a SOL price that turns the order of the capitalisations),
// and where they can (an infinite one), the window's extremes are the
// calculation's, while the odd trade is held and once it has left.
TEST(TradeWindow, FindsTheExtremesOfOddFiguresAsTheCalculationDoes) {
  struct Case {
    const char* name;
    double odd_price;  // of the 200th trade
    double odd_cap;    // its stored capitalisation
    double sol_usd;
  };
  const Case cases[] = {
      {"a price that is not a number", std::numeric_limits<double>::quiet_NaN(), 0.0, 150.0},
      {"an infinite capitalisation", 1e-6, std::numeric_limits<double>::infinity(), 150.0},
      {"a negative SOL price", 1e-6, 0.0, -1.0},
  };
  database::RecordMetadata metadata;
  metadata.mint = "Odd";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredTrades trades = stored_trades(trending_stored, kHistory + 400);
    trades[200].price = c.odd_price;
    trades[200].market_cap_sol = c.odd_cap;
    TradeWindow window = window_of_history(trades);
    std::size_t added = kHistory;
    for (std::size_t count = kHistory; count <= trades.size(); count += 50) {
      for (; added < count; ++added) window.add(trades[added]);
      std::vector<database::RawTransaction> read;
      for (const auto i : read_newest_first(trades, count)) read.push_back(trades[i]);
      const std::int64_t now_ms = trades[count - 1].timestamp;
      ScamDetectionResult scam;
      const records::TokenData record = window.record(metadata, {}, c.sol_usd, now_ms, scam);
      const records::TokenData expected = build_token_data(metadata, std::move(read), {}, c.sol_usd, now_ms);
      for (const auto figure : {&records::TokenData::min_price, &records::TokenData::max_price, &records::TokenData::min_market_cap,
                                &records::TokenData::max_market_cap}) {
        EXPECT_TRUE(same_figure(record.*figure, expected.*figure))
            << "after " << count << " stored trades: " << record.*figure << " against " << expected.*figure;
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::cache
