#include "cache/trade_window.hpp"

#include <algorithm>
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

bool read_before(std::size_t a, std::size_t b) {
  return stored(a).timestamp != stored(b).timestamp ? stored(a).timestamp > stored(b).timestamp : a > b;
}

// The first `count` stored trades as the store's read answers them: the
// newest as many as it reads, equal times newest stored first.
std::vector<std::size_t> read_newest_first(std::size_t count) {
  std::vector<std::size_t> indexes(count);
  for (std::size_t i = 0; i < count; ++i) indexes[i] = i;
  std::sort(indexes.begin(), indexes.end(), read_before);
  indexes.resize(std::min(count, kHistory));
  return indexes;
}

// The record the calculation gives over that read, and its scam finding.
TokenData expected_record(std::size_t count, const database::RecordMetadata& metadata, std::int64_t now_ms,
                          strategy::ScamDetectionResult& scam) {
  std::vector<database::RawTransaction> read;
  for (const auto i : read_newest_first(count)) read.push_back(stored(i));
  return build_token_data(metadata, std::move(read), {}, 150.0, now_ms, &scam);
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
  const auto check = [&](const TradeWindow& window, std::size_t count) {
    const std::int64_t now_ms = stored(count - 1).timestamp + 30'000;
    strategy::ScamDetectionResult scam, expected_scam;
    const TokenData record = window.record(metadata, {}, 150.0, now_ms, scam);
    const TokenData expected = expected_record(count, metadata, now_ms, expected_scam);
    EXPECT_EQ(record, expected) << "after " << count << " stored trades";
    EXPECT_EQ(scam, expected_scam) << "after " << count << " stored trades";
  };

  std::vector<database::RawTransaction> newest_first;
  for (const auto i : read_newest_first(kHistory)) newest_first.push_back(stored(i));
  TradeWindow window(std::move(newest_first));
  check(window, kHistory);

  const std::vector<std::size_t> checked_after = {1,     2,     3,      4,      1'000,  1'666,  1'667,  1'668,
                                                  1'669, 4'000, 7'002,  11'500, 12'001, 12'002, 12'400, 17'100};
  for (std::size_t added = 1; added <= checked_after.back(); ++added) {
    const auto tx = stored(kHistory + added - 1);
    ASSERT_TRUE(window.accepts(tx)) << "trade " << added;
    window.add(tx);
    ASSERT_EQ(window.trades(), kHistory);
    if (std::find(checked_after.begin(), checked_after.end(), added) != checked_after.end())
      check(window, kHistory + added);
  }
  EXPECT_FALSE(window.accepts(stored(0))) << "older than the newest";
  EXPECT_FALSE(window.accepts(stored(kHistory + checked_after.back() - 1))) << "a signature it holds";
}

}  // namespace
}  // namespace quorvel::cache
