/*
 * Tests the single rug checks as plain functions over trades held in memory. Trades are first
 * tallied per wallet; the pre-allocation and coordinated-sell checks work on those tallies, while
 * the early-sell and ratio checks take a list of types and times with the launch time. Each check
 * returns a score and its reasons, and the tables place their inputs on both sides of each limit.
 * One test feeds all four checks from the same trades and adds up their scores.
 */
#include "strategy/rug_checks.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::strategy {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::int64_t kLaunch = 1'000'000;

// The parameters put SOL before tokens, but the returned record holds tokens first, so the two are
// swapped in the initialiser. Swapping them back would compile and give wrong totals.
RugTransaction trade(const std::string& wallet, const char* type, std::int64_t at_ms, double sol = 0.1,
                     double tokens = 1000) {
  return {wallet, type, tokens, sol, at_ms};
}

// Runs a check and keeps what it printed.
template <class F>
RugCheckResult printed(F check, std::string& out) {
  ::testing::internal::CaptureStdout();
  // Must run between the start and the end of the capture. GoogleTest allows one stdout capture at
  // a time, so the check passed in must not start another.
  RugCheckResult r = check();
  out = ::testing::internal::GetCapturedStdout();
  return r;
}

TEST(AggregateTradesByTrader, TalliesEachWalletWithItsFirstAndLastTime) {
  // Wallet A buys 1.5 and 0.25 SOL, 1.75 in all, for 300 + 50 = 350 tokens. Its earliest trade, at
  // 2 s, stands last among its own, so taking the first one met would give 5 s.
  const std::vector<RugTransaction> trades{
      trade("dev", "create", kLaunch, 0.0, 5e6),     trade("A", "buy", kLaunch + 5'000, 1.5, 300),
      trade("A", "sell", kLaunch + 90'000, -0.5, 100), trade("A", "buy", kLaunch + 2'000, 0.25, 50),
      trade("dev", "sell", kLaunch + 60'000, -2.0, 4e6)};
  const TraderMap m = aggregate_trades_by_trader(trades);
  ASSERT_EQ(m.size(), 2u);
  const TraderActivity& a = m.at("A");
  EXPECT_EQ(a.wallet, "A");
  EXPECT_EQ(a.buy_count, 2);
  EXPECT_EQ(a.sell_count, 1);
  EXPECT_DOUBLE_EQ(a.sol_bought, 1.75);
  EXPECT_DOUBLE_EQ(a.sol_sold, 0.5);  // SOL amounts of sells are stored negative
  EXPECT_DOUBLE_EQ(a.tokens_bought, 350);
  EXPECT_DOUBLE_EQ(a.tokens_sold, 100);
  EXPECT_EQ(a.first_seen, kLaunch + 2'000);  // the input is not in time order
  EXPECT_EQ(a.last_seen, kLaunch + 90'000);
  const TraderActivity& dev = m.at("dev");
  EXPECT_EQ(dev.buy_count, 0);  // the creation is neither side
  EXPECT_EQ(dev.sell_count, 1);
  // Although the creation counts as neither a buy nor a sell, it still sets the wallet's first
  // time.
  EXPECT_EQ(dev.first_seen, kLaunch);
  EXPECT_EQ(dev.last_seen, kLaunch + 60'000);
}

TEST(CollectSellOnlyWallets, KeepsWalletsThatSoldAndNeverBought) {
  // One buy is enough to exclude "mixed" despite its three sells. "creator" and "buyer" are left
  // out because they never sold.
  const TraderMap m = aggregate_trades_by_trader(
      {trade("seller", "sell", 1), trade("mixed", "buy", 2), trade("mixed", "sell", 3), trade("mixed", "sell", 4),
       trade("mixed", "sell", 5), trade("creator", "create", 6), trade("buyer", "buy", 7)});
  const auto kept = collect_sell_only_wallets(m);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->wallet, "seller");
}

// One buyer at launch, then n wallets that sell 0.5 SOL each, one second apart, without having
// bought. The sells are negative, as stored trades have them.
std::vector<RugTransaction> sellers_without_buys(int n) {
  std::vector<RugTransaction> out{trade("buyer", "buy", kLaunch)};
  for (int i = 0; i < n; ++i) out.push_back(trade("pre" + std::to_string(i), "sell", kLaunch + 1000 * i, -0.5, 2e5));
  return out;
}

TEST(CheckPreallocationWallets, ScoresWalletsThatSoldWithoutBuying) {
  struct Case {
    int wallets;
    double score;
    const char* sol_text;  // fixed decimals, never exponent notation
  };
  // Each wallet scores 20, up to 40, so five score no more than two. The SOL total is not capped:
  // 5 × 0.5 gives "2.5000".
  for (const Case c : {Case{0, 0, ""}, Case{1, 20, "(0.5000 SOL)"}, Case{2, 40, "(1.0000 SOL)"},
                       Case{5, 40, "(2.5000 SOL)"}}) {
    std::string out;
    const TraderMap m = aggregate_trades_by_trader(sellers_without_buys(c.wallets));
    const RugCheckResult r = printed([&] { return check_preallocation_wallets(m); }, out);
    EXPECT_DOUBLE_EQ(r.score, c.score) << c.wallets;
    if (c.wallets == 0) {
      EXPECT_THAT(r.reasons, IsEmpty());
      EXPECT_EQ(out, "");
    } else {
      ASSERT_EQ(r.reasons.size(), 1u);
      EXPECT_THAT(r.reasons[0], HasSubstr(std::to_string(c.wallets) + " wallet(s) sold without buying"));
      EXPECT_THAT(r.reasons[0], HasSubstr(c.sol_text));
      EXPECT_THAT(out, HasSubstr("  [RUG-CHECK] Pre-allocated wallets: " + std::to_string(c.wallets)));
    }
  }
}

// Buys start at launch, sells at 60 s and late sells at 200 s, which is past the two-minute
// window. Late sells should therefore change no early count.
std::vector<RugAnticipationTrade> early(int buys, int sells, int late_sells = 0) {
  std::vector<RugAnticipationTrade> out;
  for (int i = 0; i < buys; ++i) out.push_back({"buy", kLaunch + 1000 * i});
  for (int i = 0; i < sells; ++i) out.push_back({"sell", kLaunch + 60'000 + i});
  for (int i = 0; i < late_sells; ++i) out.push_back({"sell", kLaunch + 200'000 + i});
  return out;
}

TEST(CheckEarlySells, FiveForEachEarlySellUpToTwentyFive) {
  struct Case {
    int sells;
    int late;
    double score;
  };
  // Four early sells give 4 × 5 = 20; five reach the limit of 25 and seven stay there. The three
  // and nine late sells add nothing.
  for (const Case c : {Case{0, 3, 0}, Case{1, 0, 5}, Case{4, 9, 20}, Case{5, 0, 25}, Case{7, 0, 25}}) {
    std::string out;
    const auto trades = early(3, c.sells, c.late);
    const RugCheckResult r = printed([&] { return check_early_sells(trades, kLaunch); }, out);
    EXPECT_DOUBLE_EQ(r.score, c.score) << c.sells;
    EXPECT_EQ(r.reasons.size(), c.sells > 0 ? 1u : 0u);
    EXPECT_EQ(out.empty(), c.sells == 0);
  }
}

TEST(CheckEarlySellBuyRatio, GradesSellsPerBuyOfTheFirstTwoMinutes) {
  struct Case {
    int buys;
    int sells;
    int late;
    double score;
    const char* reason;
  };
  // A ratio of 1.00 scores 25, 0.50 scores 15 and 1/3 scores nothing. Without buys the sells are
  // divided by one, so two sells give 2.00. In the last case the ten late sells must be left out:
  // 1/4 scores nothing, while 11/4 would score.
  for (const Case c : {Case{2, 2, 0, 25, "Early sell/buy ratio 1.00"}, Case{2, 1, 0, 15, "Early sell/buy ratio 0.50"},
                       Case{3, 1, 0, 0, ""}, Case{0, 2, 0, 25, "Early sell/buy ratio 2.00"}, Case{0, 0, 0, 0, ""},
                       Case{4, 1, 10, 0, ""}}) {
    std::string out;
    const auto trades = early(c.buys, c.sells, c.late);
    const RugCheckResult r = printed([&] { return check_early_sell_buy_ratio(trades, kLaunch); }, out);
    EXPECT_DOUBLE_EQ(r.score, c.score) << c.buys << " buys, " << c.sells << " sells";
    ASSERT_EQ(r.reasons.size(), c.score > 0 ? 1u : 0u);
    if (c.score > 0) {
      EXPECT_EQ(r.reasons[0], c.reason);
    }
    // The check prints whenever there is an early sell, even if the ratio is too low for a score
    // or a reason, as with three buys and one sell.
    EXPECT_EQ(out.empty(), c.sells == 0);
  }
}

// `n` selling wallets whose latest trades are `gap_ms` apart, starting 30 s
// after launch, and a buyer trading among them.
TraderMap spread_sellers(int n, std::int64_t gap_ms) {
  // This wallet trades inside the sellers' time span but never sells, so counting it would raise
  // the result.
  std::vector<RugTransaction> trades{trade("holder", "buy", kLaunch + 31'000)};
  for (int i = 0; i < n; ++i) {
    const std::string w = "w" + std::to_string(i);
    // Each seller has also bought, so the check cannot depend on wallets that sold without buying.
    trades.push_back(trade(w, "buy", kLaunch));
    trades.push_back(trade(w, "sell", kLaunch + 30'000 + gap_ms * i));
  }
  return aggregate_trades_by_trader(trades);
}

TEST(CheckCoordinatedSells, CountsSellingWalletsInsideFifteenSeconds) {
  struct Case {
    int wallets;
    std::int64_t gap_ms;
    double score;
  };
  // The window includes its end. Five wallets 3,750 ms apart span exactly 15,000 ms and score 30;
  // at 3,751 ms they span 15,004, only four fit, and the score is 15. Three wallets fit at 7,500
  // ms, but at 7,501 only two do, which scores nothing, as do two selling at the same instant.
  for (const Case c : {Case{5, 3'750, 30}, Case{5, 3'751, 15}, Case{3, 7'500, 15}, Case{3, 7'501, 0},
                       Case{2, 0, 0}, Case{8, 100, 30}}) {
    const RugCheckResult r = check_coordinated_sells(spread_sellers(c.wallets, c.gap_ms), kLaunch);
    EXPECT_DOUBLE_EQ(r.score, c.score) << c.wallets << " wallets " << c.gap_ms << " ms apart";
    if (c.score > 0) {
      ASSERT_EQ(r.reasons.size(), 1u);
      EXPECT_THAT(r.reasons[0], HasSubstr("sold within 15 s, 30 s after launch"));
    } else {
      EXPECT_THAT(r.reasons, IsEmpty());
    }
  }
}

// Everything at once adds up past 100: the caller does not cap the sum.
TEST(RugChecks, ContributionsOfABlatantRugSumPastOneHundred) {
  std::vector<RugTransaction> trades = sellers_without_buys(5);
  // Bought five minutes after launch by a wallet that never sells, so it adds to none of the four
  // checks.
  trades.push_back(trade("late", "buy", kLaunch + 300'000));
  const RugCheckInputs inputs = rug_check_inputs(trades);
  ASSERT_EQ(inputs.launch, kLaunch);
  ::testing::internal::CaptureStdout();
  const double sum = check_preallocation_wallets(inputs.traders).score +
                     check_early_sells(inputs.trades, kLaunch).score +
                     check_early_sell_buy_ratio(inputs.trades, kLaunch).score +
                     check_coordinated_sells(inputs.traders, kLaunch).score;
  ::testing::internal::GetCapturedStdout();
  // Five wallets give 40, five early sells 25, a ratio of 5/1 gives 25, and five sellers within 4
  // s give 30: 120 in all.
  EXPECT_DOUBLE_EQ(sum, 40 + 25 + 25 + 30);
}

TEST(SelectEarlySells, KeepsTheSellsOfTheFirstTwoMinutesInclusive) {
  // The window ends at 1,000,000 + 120,000, so a sell at that moment is kept and one a millisecond
  // later is dropped. "Sell" is dropped too, because the type is compared with case. The input
  // order is kept.
  const std::vector<RugAnticipationTrade> trades{
      {"sell", 1'120'000}, {"sell", 1'120'001}, {"buy", 1'000'500}, {"Sell", 1'000'500}, {"sell", 1'000'000}};
  std::vector<std::int64_t> times;
  for (const auto* t : select_early_sells(trades, 1'000'000)) times.push_back(t->timestamp);
  EXPECT_EQ(times, (std::vector<std::int64_t>{1'120'000, 1'000'000}));
  // The end of the window must not overflow when the launch is the largest possible time. All
  // three "sell" entries are then kept, which also shows that trades before the launch are not
  // filtered out.
  EXPECT_EQ(select_early_sells(trades, std::numeric_limits<std::int64_t>::max()).size(), 3u);
}

}  // namespace
}  // namespace quorvel::strategy
