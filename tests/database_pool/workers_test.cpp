/*
 * Runs single database operations through the pool's workers and checks both the answer and the
 * rows left behind. Each test seeds rows with insert_trade, add_token or plain SQL, then calls a
 * pool method or sends an operation through write, and reads the table back with column or value.
 * Values given to insert_trade are SQL text, so strings carry their own quotes and a date may be
 * an expression. The text read back is written the same way, as in 'Mint9' with its quotes.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "pool_fixture.hpp"

namespace quorvel::database::testing {
namespace {

// SQLite works this out when the row is inserted: Unix seconds now, less the days at 86400 seconds
// each, times 1000 for milliseconds. For 2 days it subtracts 172800 seconds.
constexpr const char* kDaysAgoMs = "(CAST(strftime('%s', 'now') AS INTEGER) - {} * 86400) * 1000";

std::string days_ago_ms(int days) {
  // The template must contain {}: without it find returns npos and replace throws
  // std::out_of_range.
  std::string text = kDaysAgoMs;
  text.replace(text.find("{}"), 2, std::to_string(days));
  return text;
}

// Keeps the order of the answer, so comparing the ids checks the sorting as well as the selection.
std::vector<std::string> ids_of(const std::vector<records::TradeRecord>& trades) {
  std::vector<std::string> ids;
  for (const auto& t : trades) ids.push_back(t.id);
  return ids;
}

class WorkersTest : public PoolTest {
 protected:
  void add_token(const std::string& mint) {
    TokenMetadata m;
    m.mint = mint;
    m.uri = "https://example.invalid/" + mint;
    m.fetched_at = 1000;
    // A failed ASSERT here leaves only this helper; the calling test carries on and fails again
    // later.
    ASSERT_TRUE(run(pool_->insert_token_metadata(m)).ok());
  }
};

// 2 days is inside the year and 400 days outside it. Open is inserted last but expected first, so
// insertion order cannot produce the expected list.
TEST_F(WorkersTest, TradesByMintAreTheOpenOnesThenTheClosedOnesOfTheLastYear) {
  insert_trade("Closed-recent", {{"status", "'closed'"}, {"close_date", days_ago_ms(2)}});
  insert_trade("Closed-old", {{"status", "'closed'"}, {"close_date", days_ago_ms(400)}});
  insert_trade("Other-mint", {{"mint", "'Mint2'"}, {"status", "'closed'"}, {"close_date", days_ago_ms(1)}});
  insert_trade("Open");
  const auto trades = run(pool_->get_trades_by_mint("Mint1"));
  ASSERT_TRUE(trades.ok()) << trades.error();
  EXPECT_EQ(ids_of(trades.value()), (std::vector<std::string>{"Open", "Closed-recent"}));
}

TEST_F(WorkersTest, CustomConfigIsAbsentStoredOrAParseError) {
  ASSERT_TRUE(run(pool_->save_custom_config("saved", nlohmann::json{{"b", 2}, {"a", 1}})).ok());
  // The second save replaces the whole document: b from the first save is gone, not merged, and
  // the key still has one row.
  ASSERT_TRUE(run(pool_->save_custom_config("saved", nlohmann::json{{"a", 3}})).ok());
  // Plain SQL is needed here because save_custom_config takes a parsed JSON value and so could not
  // store text like abc.
  sql("INSERT INTO custom_configs (key, config, updated_at) VALUES ('broken', 'abc', 1)");

  const auto missing = run(pool_->get_custom_config("missing"));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  const auto saved = run(pool_->get_custom_config("saved"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  // An absent config would become JSON null here and fail the comparison instead of throwing.
  EXPECT_EQ(saved->value_or(nullptr), (nlohmann::json{{"a", 3}}));
  EXPECT_EQ(value("SELECT COUNT(*) FROM custom_configs WHERE key = 'saved'"), "1");

  const auto broken = run(pool_->get_custom_config("broken"));
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().starts_with("JSON parse error: ")) << broken.error();
}

TEST_F(WorkersTest, UnknownTradeIsAbsentNotAnError) {
  const auto by_id = run(pool_->get_trade_by_id("nope"));
  ASSERT_TRUE(by_id.ok());
  EXPECT_FALSE(by_id->has_value());
  const auto with_steps = run(pool_->get_trade("nope"));
  ASSERT_TRUE(with_steps.ok());
  EXPECT_FALSE(with_steps->has_value());
}

// A refused value is not an error: both writes still answer ok, and only the stored column, or the
// row count of the by-mint write, shows that nothing changed.
TEST_F(WorkersTest, MaxChangeOnlyRisesAndRefusesNonFiniteValues) {
  struct Case {
    const char* label;
    double value;
    const char* stored;
  };
  const Case cases[] = {
      {"NaN", std::nan(""), "20.0"},
      {"infinity", std::numeric_limits<double>::infinity(), "20.0"},
      {"not above the stored value", 10.0, "20.0"},
      {"above the stored value", 35.5, "35.5"},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM trades");
    insert_trade("T1", {{"max_change_pct", "20.0"}});
    const runtime::Status by_id = run(pool_->write<op::UpdateMaxChangePct>(std::string("T1"), c.value));
    EXPECT_TRUE(by_id.ok()) << c.label;
    EXPECT_EQ(column("T1", "max_change_pct"), c.stored) << c.label << " by id";

    // The write by id may already have raised the peak to 35.5, so it is put back to 20.0 before
    // the same value is tried by mint.
    sql("UPDATE trades SET max_change_pct = 20.0");
    const auto by_mint = run(pool_->write<op::UpdateTradeMaxChange>(std::string("Mint1"), c.value));
    ASSERT_TRUE(by_mint.ok()) << c.label;
    EXPECT_EQ(column("T1", "max_change_pct"), c.stored) << c.label << " by mint";
    // The answer is the number of rows changed: 0 while 20.0 stays, 1 once 35.5 is stored. The
    // std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(by_mint.value(), std::string(c.stored) == "20.0" ? 0u : 1u) << c.label;
  }
}

TEST_F(WorkersTest, CurrentPriceMovesOnlyOpenTradesAndKeepsTheirPeak) {
  insert_trade("Open", {{"max_change_pct", "50.0"}});
  insert_trade("Closed", {{"status", "'closed'"}, {"max_change_pct", "50.0"}});
  // Both columns are joined into one value, so a single comparison after the write shows whether
  // either moved.
  const std::string closed_before = column("Closed", "current_price || '/' || change_pct");
  const auto open = run(pool_->write<op::UpdateTradeCurrentPrice>(std::string("Open"), 0.012, 20.0));
  const auto closed = run(pool_->write<op::UpdateTradeCurrentPrice>(std::string("Closed"), 0.012, 20.0));
  ASSERT_TRUE(open.ok() && closed.ok());
  EXPECT_EQ(open.value(), 1u);
  EXPECT_EQ(closed.value(), 0u);
  EXPECT_EQ(column("Open", "current_price"), "0.012");
  EXPECT_EQ(column("Open", "change_pct"), "20.0");
  EXPECT_EQ(column("Open", "pnl"), "0.2");
  // The new change of 20.0 is below the peak of 50.0, so the peak stays.
  EXPECT_EQ(column("Open", "max_change_pct"), "50.0");
  EXPECT_EQ(column("Closed", "current_price || '/' || change_pct"), closed_before);
}

TEST_F(WorkersTest, CurrentPriceOfAPartlySoldTradeKeepsWhatItsStepsMade) {
  // 600 of 1,000 tokens sold for 1.8 SOL (+0.9); the 400 left cost 0.6.
  insert_trade("Partial", {{"status", "'partial'"}, {"amount_sol", "1.5"}, {"buy_price", "0.0015"},
                           {"original_token_amount", "1000"}, {"remaining_token_amount", "400"},
                           {"realized_pnl", "0.9"}, {"total_sold_sol", "1.8"}});
  const auto written = run(pool_->write<op::UpdateTradeCurrentPrice>(std::string("Partial"), 0.0012, -20.0));
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), 1u);
  // The 400 tokens left are worth 400 * 0.0012 = 0.48 and cost 400 * 0.0015 = 0.6, so the total is
  // 0.9 + 0.48 - 0.6 = 0.78. The tolerance absorbs binary rounding.
  EXPECT_NEAR(std::stod(column("Partial", "pnl")), 0.9 + 0.48 - 0.6, 1e-12);
  EXPECT_EQ(column("Partial", "change_pct"), "-20.0");
}

TEST_F(WorkersTest, CreationBlockKeepsTheFirstNumber) {
  add_token("M1");
  ASSERT_TRUE(run(pool_->write<op::SetCreationBlock>(std::string("M1"), std::uint64_t{100})).ok());
  // The second write also answers ok although it changes nothing.
  ASSERT_TRUE(run(pool_->write<op::SetCreationBlock>(std::string("M1"), std::uint64_t{200})).ok());
  EXPECT_EQ(value("SELECT creation_block FROM tokens_metadata WHERE mint = 'M1'"), "100");
}

TEST_F(WorkersTest, OrphanedTransactionsGoTenThousandAtATimeOldestFirst) {
  add_token("Kept");
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000) "
      "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, sol_amount, "
      "v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp) "
      "SELECT 'orphan' || i, 'Gone', 'w', 'buy', 1, 1, 1, 1, 1, 1, 'pump', i FROM n");
  // Timestamp 0 makes this row older than every orphan, so a cleanup going by age alone would take
  // it first. Its metadata row is what keeps it.
  sql("INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, sol_amount, "
      "v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp) "
      "VALUES ('kept', 'Kept', 'w', 'buy', 1, 1, 1, 1, 1, 1, 'pump', 0)");
  const auto first = run(pool_->write<op::CleanupOrphanedTransactions>());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), 10000u);
  // The orphans have timestamps 1 to 25000, so removing the oldest 10000 leaves 10001 as the
  // smallest. Two more runs take 10000 and the last 5000.
  EXPECT_EQ(value("SELECT MIN(timestamp) FROM raw_transactions WHERE mint = 'Gone'"), "10001");
  EXPECT_EQ(run(pool_->write<op::CleanupOrphanedTransactions>()).value(), 10000u);
  EXPECT_EQ(run(pool_->write<op::CleanupOrphanedTransactions>()).value(), 5000u);
  EXPECT_EQ(value("SELECT COUNT(*) FROM raw_transactions"), "1");
}

TEST_F(WorkersTest, TradeInsertAnswersTheStoredId) {
  records::TradeRecord trade;
  trade.id = "New-1";
  trade.mint = "Mint9";
  trade.amountSOL = 0.5;
  trade.buyPrice = 0.001;
  trade.openDate = 1000;
  trade.status = "open";
  trade.mode = "simulation";
  const auto id = run(pool_->insert_trade_with_limit_check(trade, 3));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(id.value(), "New-1");
  EXPECT_EQ(column("New-1", "mint"), "'Mint9'");
}

// Both operations still answer ok: the preview is empty, the counts equal a default
// CleanupRuleCounts, and the trade stays.
TEST_F(WorkersTest, RetiredCleanupRulesChangeNothing) {
  insert_trade("T1");
  const auto preview = run(pool_->write<op::GetCleanupPreview>());
  const auto applied = run(pool_->write<op::ApplyCleanupRules>());
  ASSERT_TRUE(preview.ok() && applied.ok());
  EXPECT_TRUE(preview->empty());
  EXPECT_EQ(applied.value(), CleanupRuleCounts{});
  EXPECT_EQ(value("SELECT COUNT(*) FROM trades"), "1");
}

}  // namespace
}  // namespace quorvel::database::testing
