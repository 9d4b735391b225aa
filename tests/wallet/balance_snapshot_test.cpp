/*
 * Checks the calculation that turns stored trades, cached prices, the initial balance and the fee
 * log into one balance snapshot. Tests write rows and prices through the fixture, choose a trading
 * mode, and compare the returned figures and the log with sums worked out by hand. The update
 * passed in merely labels the snapshot with a reason. Two smaller tests cover the wording of those
 * reasons and the conversion of lamport text to SOL.
 */
#include "wallet/balance_snapshot.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "balance_fixture.hpp"
#include "support/db_files.hpp"

namespace quorvel::wallet {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kNowMs;
using testing::run;

class BalanceSnapshotTest : public testing::BalanceTest {
 protected:
  // On failure the error is recorded and an empty snapshot returned, so the test carries on with
  // default figures instead of reading a result that is not there.
  records::BalanceSnapshot snapshot(BalanceUpdate update = BalanceUpdate::manual_refresh()) {
    runtime::Result<records::BalanceSnapshot> s = run(calculate_balance_snapshot(context(), update));
    EXPECT_TRUE(s.ok()) << s.error();
    return s.ok() ? *s : records::BalanceSnapshot{};
  }
};

// The same trades in both modes: a stored balance of 10, a closed trade with
// pnl 0.5, an open 1.0 SOL trade of 120 tokens at 0.01 (worth 1.2) and an
// open 0.5 SOL trade with 0.01 of fees whose 100 tokens are at 0.004 (worth
// 0.4). The open trades cost 1.51 with the fees, and are 0.09 up.
// Simulation: 10 + 0.5 + 0.09 = 10.59 in all, 10 + 0.5 - 1.51 = 8.99 free.
// Real: the stored balance is the wallet after both buys, which paid for
// them and holds the realised result: 10 + 1.2 + 0.4 in all, 10 free.
// Either way free + locked + unrealised is the total.
TEST_F(BalanceSnapshotTest, TheSameTradesInBothModes) {
  struct Case {
    const char* mode;
    double total;
    double available;
    const char* availability_line;
  } cases[] = {
      {"simulation", 10.59, 8.99,
       "💰 [BALANCE-SNAPSHOT-SIM] available_sol = 8.99000000 SOL (initial_balance_sol 10.00000000 + realized_pnl_sol "
       "0.50000000 - locked_sol 1.51000000)"},
      {"real", 11.6, 10.0,
       "💰 [BALANCE-SNAPSHOT-REAL] available_sol = 10.00000000 SOL (initial_balance_sol 10.00000000 - locked_sol "
       "0.00000000)"},
  };
  for (const Case& c : cases) {
    // The second mode reuses the same trade ids, so the rows of the first must go before they are
    // added again.
    sql("DELETE FROM trades");
    set_mode(c.mode);
    set_initial("10.0");
    // Column values are pasted in as SQL expressions, so text has to bring its own quotes, while
    // numbers go in bare.
    const std::string mode = std::string("'") + c.mode + "'";
    add_trade("closed-1", {{"status", "'closed'"}, {"pnl", "0.5"}, {"close_date", "2000"}, {"mode", mode}});
    add_trade("open-1", {{"original_token_amount", "120"}, {"mode", mode}});
    add_trade("open-2", {{"mint", "'Mint2'"}, {"amount_sol", "0.5"}, {"total_fees_sol", "0.01"},
                         {"original_token_amount", "100"}, {"mode", mode}});
    set_price("Mint1", 0.01);
    set_price("Mint2", 0.004);

    const records::BalanceSnapshot s = snapshot();
    EXPECT_EQ(s.trading_mode, c.mode);
    // The first trade is 1.2 - 1.0 = 0.2 up and the second 0.4 - 0.51 = 0.11 down, which leaves
    // 0.09. With the realised 0.5 that makes the 0.59 below.
    EXPECT_NEAR(s.unrealized_pnl_sol, 0.09, 1e-9) << c.mode;
    EXPECT_NEAR(s.total_pnl_sol, 0.59, 1e-9) << c.mode;
    EXPECT_NEAR(s.total_sol, c.total, 1e-9) << c.mode;
    // Real mode reports the locked 1.51 as well, although its log line subtracts 0: there the
    // wallet has already paid it.
    EXPECT_NEAR(s.locked_sol, 1.51, 1e-9) << c.mode;
    EXPECT_NEAR(s.available_sol, c.available, 1e-9) << c.mode;
    // Simulation gives 8.99 + 1.51 + 0.09 = 10.59, real gives 10 + 1.51 + 0.09 = 11.6. A change to
    // one of these fields has to keep this sum.
    EXPECT_NEAR(s.available_sol + s.locked_sol + s.unrealized_pnl_sol, s.total_sol, 1e-9) << c.mode;
    EXPECT_TRUE(log_.contains(c.availability_line)) << c.mode;
    EXPECT_EQ(s.open_trades, 2);
    EXPECT_EQ(s.closed_trades, 1);
    EXPECT_EQ(s.total_trades, 3);
    EXPECT_EQ(s.winning_trades, 1);
    // The rate is taken over closed trades, one win out of one; the two open trades do not lower
    // it.
    EXPECT_EQ(s.win_rate, 100.0);
    EXPECT_EQ(s.best_trade_pnl, 0.5);
    ASSERT_EQ(s.open_trades_details.size(), 2u);
  }
  EXPECT_TRUE(log_.contains(
      "📊 [BALANCE-SNAPSHOT-STATS] Mode: 'real', Total: 3, Open: 2, Closed: 1, Win: 1, Lose: 0, WinRate: 100.0%"));
}

TEST_F(BalanceSnapshotTest, WithoutTradesEverythingIsTheInitialBalance) {
  set_initial("3.5");
  // The 0.25 SOL of the update goes into the reason text alone. No such trade is stored, so
  // nothing is locked and the full 3.5 stays available.
  const records::BalanceSnapshot s = snapshot(BalanceUpdate::trade_opened("t-1", 0.25));
  EXPECT_EQ(s.total_sol, 3.5);
  EXPECT_EQ(s.available_sol, 3.5);
  EXPECT_EQ(s.locked_sol, 0.0);
  EXPECT_EQ(s.total_trades, 0);
  EXPECT_EQ(s.win_rate, 0.0);
  EXPECT_EQ(s.avg_trade_pnl, 0.0);
  EXPECT_EQ(s.timestamp, kNowMs);
  EXPECT_EQ(s.update_reason, "Trade opened: t-1 (0.2500 SOL)");
  const nlohmann::json value = nlohmann::json::parse(s.to_json());
  // With no closed trade there is no best or worst, which JSON shows as null, whereas the rate and
  // the average fall back to 0 instead of dividing by zero.
  EXPECT_TRUE(value.at("best_trade_pnl").is_null());
  EXPECT_TRUE(value.at("worst_trade_pnl").is_null());
  EXPECT_EQ(value.size(), 21u);
}

TEST_F(BalanceSnapshotTest, LockedSolFeesAndDurationOfTheOpenTrades) {
  set_initial("1.2");
  // Durations are whole minutes, rounded down: 90,000 ms is 1.5 minutes and gives 1, while 59,999
  // ms falls just short of a minute and gives 0.
  add_trade("a", {{"amount_sol", "1.0"}, {"open_date", std::to_string(kNowMs - 90'000)}});
  add_trade("b", {{"amount_sol", "0.4"}, {"open_date", std::to_string(kNowMs - 59'999)}});
  const records::BalanceSnapshot s = snapshot();
  EXPECT_NEAR(s.locked_sol, 1.4, 1e-12);
  // More locked than the balance holds: nothing is available, never less.
  EXPECT_EQ(s.available_sol, 0.0);
  // The figure equals 0.5 % of the 1.4 SOL in open trades.
  EXPECT_NEAR(s.estimated_fees_sol, 0.007, 1e-12);
  ASSERT_EQ(s.open_trades_details.size(), 2u);
  // Compared without regard to order, so the test does not fix how the details are sorted.
  std::vector<std::int64_t> minutes;
  for (const auto& d : s.open_trades_details) minutes.push_back(d.duration_minutes);
  EXPECT_THAT(minutes, ::testing::UnorderedElementsAre(1, 0));
}

// Each open trade valued at its cached price, else at its buy price.
TEST_F(BalanceSnapshotTest, OpenTradesAreValuedByWhatTheyHold) {
  // The trades cost 1.0 SOL plus any fees, at a buy price of 0.01. 150 tokens at 0.008 are worth
  // 1.2, so 0.2 up. Without a token amount 1.0 / 0.01 = 100 tokens are assumed: at 0.012 that is
  // 1.2 - 1.01 = 0.19, and at the buy price 1.0 - 1.01 = -0.01. The partial trade holds 50 x 0.01
  // = 0.5 and has sold for 0.8, so 0.3 up.
  struct Case {
    const char* name;
    ::quorvel::testing::Columns columns;
    // Left empty, no price is put into the cache and the trade has to fall back on its buy price.
    std::optional<double> cached;
    double unrealized;
  } cases[] = {
      {"bought tokens at the cached price", {{"original_token_amount", "150"}}, 0.008, 0.2},
      {"tokens from the buy price", {{"total_fees_sol", "0.01"}}, 0.012, 0.19},
      {"missing from the cache", {{"total_fees_sol", "0.01"}}, std::nullopt, -0.01},
      // What is left at today's price plus what the sales brought.
      {"partial",
       {{"status", "'partial'"}, {"original_token_amount", "200"}, {"remaining_token_amount", "50"},
        {"total_sold_sol", "0.8"}},
       0.01,
       0.3},
      {"no buy price and no token amount", {{"buy_price", "0"}}, std::nullopt, 0.0},
  };
  for (const Case& c : cases) {
    sql("DELETE FROM trades");
    // The cache is not part of the database, so deleting the trades leaves the last case's price
    // for Mint1 in it. That would spoil the case that needs the price missing.
    run(cache::clear_token_cache());
    add_trade("t", c.columns);
    if (c.cached) set_price("Mint1", *c.cached);
    const records::BalanceSnapshot s = snapshot();
    ASSERT_EQ(s.open_trades_details.size(), 1u) << c.name;
    EXPECT_NEAR(s.unrealized_pnl_sol, c.unrealized, 1e-9) << c.name;
    // A buy price of 0 would make the token count 1.0 / 0, and an infinity there would spread into
    // the total.
    EXPECT_TRUE(std::isfinite(s.total_sol)) << c.name;
    EXPECT_NEAR(s.total_sol, 10.0 + c.unrealized, 1e-9) << c.name;
  }
  EXPECT_TRUE(log_.contains("⚠️ [BALANCE-SNAPSHOT] Trade t has no token amount and no buy price - valued at cost"));
}

// Modes match byte for byte; other modes' trades count in nothing but fees.
TEST_F(BalanceSnapshotTest, TradesOfOtherModesAreLeftOut) {
  // The ids are longer than eight characters on purpose: the log lines below show them cut to
  // eight, as in "Real-ope".
  add_trade("simulation-open");
  add_trade("Real-open-1", {{"mode", "'Real'"}});
  add_trade("SIMULATION-closed", {{"mode", "'SIMULATION'"}, {"status", "'closed'"}, {"pnl", "5"},
                                  {"close_date", "3000"}, {"total_fees_sol", "0.25"}});
  const records::BalanceSnapshot s = snapshot();
  EXPECT_EQ(s.open_trades, 1);
  EXPECT_EQ(s.closed_trades, 0);
  // The left-out trade carries a pnl of 5, so a slip in the mode filter would show up here.
  EXPECT_EQ(s.realized_pnl_sol, 0.0);
  EXPECT_NEAR(s.total_fees_sol, 0.25, 1e-12);
  EXPECT_TRUE(log_.contains("📊 [BALANCE-SNAPSHOT] Filtered out trade Real-ope (mode: 'Real')"));
  EXPECT_TRUE(log_.contains(
      "📊 [BALANCE-SNAPSHOT] Filtered out closed trade SIMULATI (mode: 'SIMULATION' vs expected: 'simulation')"));
  // The debug line lists a closed trade even though the filter then leaves it out, which helps
  // when a mode is misspelt.
  EXPECT_TRUE(log_.contains(
      "📊 [BALANCE-SNAPSHOT-DEBUG] Closed trade 0: id=SIMULATI, mode='SIMULATION', mode.len=10, pnl=5.0000"));
}

TEST_F(BalanceSnapshotTest, ClosedFiguresAndFees) {
  // Realised is 0.3 - 0.1 + 0 + 0.2 = 0.4, an average of 0.1 over four. The trade with pnl 0 is
  // neither won nor lost but still counts in the divisor, so two wins of four give 50 %.
  add_trade("w", {{"status", "'closed'"}, {"pnl", "0.3"}, {"close_date", "3000"}, {"total_fees_sol", "0.01"}});
  add_trade("l", {{"status", "'closed'"}, {"pnl", "-0.1"}, {"close_date", "4000"}, {"total_fees_sol", "0.02"}});
  add_trade("z", {{"status", "'closed'"}, {"pnl", "0"}, {"close_date", "5000"}});
  // Counted as closed, but not in the closed trades' fee sum.
  add_trade("s", {{"status", "'stemps'"}, {"pnl", "0.2"}, {"close_date", "6000"}, {"total_fees_sol", "0.5"}});
  // The fee log of the simulation-balance wallet counts; that of "default",
  // which the trades' own fees already hold, does not.
  sql("INSERT INTO fees_log (wallet_id, trade_id, fee_type, amount_lamports, description, created_at) VALUES "
      "('default_wallet', 'w', 'Network', '1500000', 'fee', 1), ('default', 'w', 'Network', '9000000', 'fee', 1)");
  const records::BalanceSnapshot s = snapshot();
  EXPECT_EQ(s.closed_trades, 4);
  EXPECT_EQ(s.winning_trades, 2);
  EXPECT_EQ(s.losing_trades, 1);
  EXPECT_EQ(s.win_rate, 50.0);
  EXPECT_NEAR(s.realized_pnl_sol, 0.4, 1e-12);
  EXPECT_NEAR(s.avg_trade_pnl, 0.1, 1e-12);
  EXPECT_EQ(s.best_trade_pnl, 0.3);
  EXPECT_EQ(s.worst_trade_pnl, -0.1);
  EXPECT_NEAR(s.total_fees_sol, 0.03 + 0.0015, 1e-12);
}

TEST_F(BalanceSnapshotTest, OnlyTheNewestTenThousandClosedTradesAreRead) {
  // Its pnl of 100 makes it conspicuous: reading it as well would lift the sum far above the
  // 10,000 x 0.001 = 10 expected. Its close date of 1 lies before the others, which start at 1001.
  add_trade("oldest", {{"status", "'closed'"}, {"pnl", "100"}, {"close_date", "1"}});
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, open_date, close_date, status, mode, pnl) "
      "SELECT 'c' || i, 'Mint1', 'SYM', 'Name', 1.0, 0.01, 1000, 1000 + i, 'closed', 'simulation', 0.001 FROM n");
  const records::BalanceSnapshot s = snapshot();
  EXPECT_EQ(s.closed_trades, 10'000);
  EXPECT_NEAR(s.realized_pnl_sol, 10.0, 1e-9);
  // However many closed trades are read, the debug lines stop at five.
  EXPECT_EQ(log_.count("[BALANCE-SNAPSHOT-DEBUG]"), 5u);
}

TEST_F(BalanceSnapshotTest, WithoutTheInitialBalanceThereIsNoSnapshot) {
  // No query on this pool can succeed. The two reads fail differently: a missing trading config is
  // logged and replaced by simulation, while a missing initial balance ends the calculation with
  // an error.
  const BalanceContext closed{
      std::make_shared<const database::DatabasePool>(database::testing::pool_without_workers()), service_};
  const runtime::Result<records::BalanceSnapshot> s = run(calculate_balance_snapshot(closed, BalanceUpdate::manual_refresh()));
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.error(), ::testing::StartsWith("Failed to get initial balance: "));
  EXPECT_THAT(s.error(), HasSubstr("Database pool"));
  EXPECT_TRUE(log_.contains("⚠️ [BALANCE-SNAPSHOT] Failed to get trading config: "));
  EXPECT_TRUE(log_.contains(", using simulation"));
}

TEST(BalanceUpdateReason, EachKindNamesItsCause) {
  // SOL amounts are rounded to four decimals, so 0.123456 becomes 0.1235. Prices get eight,
  // because 0.0000123 would vanish with four, and the mint is cut to its first eight characters.
  const std::pair<BalanceUpdate, const char*> cases[] = {
      {BalanceUpdate::trade_opened("trade_1", 0.123456), "Trade opened: trade_1 (0.1235 SOL)"},
      {BalanceUpdate::trade_closed("trade_2", -0.05), "Trade closed: trade_2 (P&L: -0.0500 SOL)"},
      {BalanceUpdate::price_changed("MintAddress123", 0.0000123), "Price update: MintAddr @ 0.00001230"},
      {BalanceUpdate::balance_sync(2.5), "Balance sync: 2.5000 SOL"},
      {BalanceUpdate::manual_refresh(), "Manual update"},
  };
  for (const auto& [update, text] : cases) EXPECT_EQ(update.reason(), text);
}

TEST(LamportsTextToSol, OnlyAnUnsignedDecimalCounts) {
  // The whole text has to be a number that fits 64 unsigned bits; anything else counts as 0
  // instead of failing. 18446744073709551616 is 2^64, one more than fits. A SOL has 1,000,000,000
  // lamports, so 1500000 gives 0.0015.
  const std::pair<const char*, double> cases[] = {
      {"1500000", 0.0015}, {"+7", 7e-9}, {"0", 0.0}, {"abc", 0.0}, {"", 0.0},
      {"-5", 0.0},         {"12a", 0.0}, {"18446744073709551616", 0.0},
  };
  for (const auto& [text, sol] : cases) EXPECT_DOUBLE_EQ(lamports_text_to_sol(text), sol) << text;
}

}  // namespace
}  // namespace quorvel::wallet
