// The real fee summary over trades stored in a real database file, read
// through the process's pool.
#include "commands/real_fees.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "database/database.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/runtime.hpp"
#include "support/db_files.hpp"
#include "support/text_lines.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using testing::Columns;
using fees::RealFeesSummary;
using fees::TradeFeeBreakdown;

// Stored swap answers in the forms the fee extraction reads.
std::string sql_text(const std::string& text) { return "'" + text + "'"; }
// The fee sits at calculated_values.helius_fee_sol, so producer_fee(0.003) gives the SQL literal
// '{"calculated_values":{"helius_fee_sol":0.003}}'. The quotes are added without escaping, so the
// text must hold no single quote of its own.
std::string producer_fee(double sol) {
  return sql_text(json{{"calculated_values", {{"helius_fee_sol", sol}}}}.dump());
}
// 1,945,000 lamports kept by the swap, 2,000,000 with the network and
// priority fees.
const std::string kExecutionOf2000000 =
    sql_text(R"({"details":{"execution":{"totalInputAmount":"500000000","inputAmountResult":"498055000"}}})");
// An execution object without amounts: the tests below expect no buy fee from it, but a sell fee
// of 0.000005.
const std::string kExecutionWithoutFee = sql_text(R"({"execution":{}})");

// The helpers write rows through connections of their own to path_, while the summary reads the
// same file through the process-wide pool. A test therefore stores its rows first and calls
// summary() afterwards.
class RealFeesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pool outlives a single test, so an earlier one is dropped first; if create fails, no
    // stale pool is left for the summary to read.
    database::clear_database_pool();
    auto pool = database::DatabasePool::create(path_);
    ASSERT_TRUE(pool.ok()) << pool.error();
    database::set_database_pool(std::move(pool).value());
  }
  void TearDown() override { database::clear_database_pool(); }

  // Saves a whole configuration in which only the trading mode is set here. A test that skips this
  // call has no stored mode, and the summary then filters by simulation.
  void store_mode(const std::string& mode) {
    config::GlobalTradingConfig config;
    config.trading_mode = mode;
    auto db = database::Database::open(path_);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db->save_global_trading_config(config).ok());
  }
  // Column values are SQL literals, so text carries its own quotes. The map is taken by value so
  // that the default status can be added without touching the caller's, and try_emplace keeps a
  // status the caller gave, such as 'open'.
  void store_trade(const std::string& id, Columns columns) {
    columns.try_emplace("status", "'closed'");
    database::testing::raw_connection(path_).exec(quorvel::testing::insert_trade_sql(id, columns));
  }

  // The summary and the lines it printed.
  static std::pair<runtime::Result<RealFeesSummary>, std::vector<std::string>> summary() {
    ::testing::internal::CaptureStdout();
    // block_on returns only when the summary is done, so the capture read below holds all the
    // lines it printed.
    runtime::Result<RealFeesSummary> out = runtime::block_on(compute_real_fees_summary());
    return {std::move(out), testing::lines_of(::testing::internal::GetCapturedStdout())};
  }

  // TearDown runs before the members are destroyed, so the pool is dropped while this runtime
  // still exists.
  runtime::ScopedRuntime runtime_;
  const std::string path_ = database::testing::fresh_db_path();
};

TEST_F(RealFeesTest, ClosedTradesOfTheStoredModeWithTheirFees) {
  // No configuration row: the simulation trades count.
  store_trade("A", {{"amount_sol", "0.5"},
                    {"buy_response_raw", producer_fee(0.003)},
                    {"sell_response_raw", kExecutionOf2000000}});
  // B has no buy answer at all and a sell answer that names no fee, which separates a missing fee
  // from the 0.000005 fallback.
  store_trade("B", {{"amount_sol", "0.25"}, {"mint", "'Mint2'"}, {"symbol", "'BBB'"},
                    {"sell_response_raw", kExecutionWithoutFee}});
  // This row and the next three must stay out: two other statuses, 'Closed' with a capital, and
  // the other mode. Each carries a fee of 0.01, so counting one by mistake would shift the totals.
  store_trade("open", {{"status", "'open'"}, {"buy_response_raw", producer_fee(0.01)}});
  store_trade("partial", {{"status", "'partial'"}, {"buy_response_raw", producer_fee(0.01)}});
  store_trade("capital", {{"status", "'Closed'"}, {"buy_response_raw", producer_fee(0.01)}});
  store_trade("real", {{"mode", "'real'"}, {"buy_response_raw", producer_fee(0.01)}});

  const auto [result, printed] = summary();
  ASSERT_TRUE(result.ok()) << result.error();
  const RealFeesSummary& s = *result;
  // An ASSERT, because the two references below index into the list.
  ASSERT_EQ(s.fee_breakdown.size(), 2u);
  const TradeFeeBreakdown& a = s.fee_breakdown[0];
  const TradeFeeBreakdown& b = s.fee_breakdown[1];
  EXPECT_EQ(a.trade_id, "A");
  EXPECT_EQ(a.buy_fee_sol, 0.003);
  EXPECT_EQ(a.sell_fee_sol, 0.002);
  // Sums are compared with DOUBLE_EQ because adding doubles may round; values read straight from a
  // row are compared exactly.
  EXPECT_DOUBLE_EQ(a.total_fee_sol, 0.005);
  EXPECT_EQ(a.volume_sol, 0.5);
  EXPECT_TRUE(a.has_jupiter_data);
  EXPECT_EQ(b.trade_id, "B");
  EXPECT_EQ(b.mint, "Mint2");
  EXPECT_EQ(b.symbol, "BBB");
  EXPECT_EQ(b.buy_fee_sol, std::nullopt);
  // The fallback fee still counts in the totals, although it does not mark the trade as having
  // real data.
  EXPECT_EQ(b.sell_fee_sol, 0.000005);
  EXPECT_EQ(b.total_fee_sol, 0.000005);
  EXPECT_FALSE(b.has_jupiter_data);

  EXPECT_EQ(s.total_trades, 2u);
  EXPECT_EQ(s.total_trades_with_jupiter_data, 1u);
  EXPECT_EQ(s.total_buy_fees_sol, 0.003);
  EXPECT_DOUBLE_EQ(s.total_sell_fees_sol, 0.002005);
  EXPECT_DOUBLE_EQ(s.total_fees_sol, 0.005005);
  EXPECT_EQ(s.total_volume_sol, 0.75);
  // Percentages are total fees over total volume, not a mean of the trades' own rates: 0.003 /
  // 0.75 * 100 = 0.4 for buys and 0.002005 / 0.75 * 100 = 0.26733 for sells.
  EXPECT_DOUBLE_EQ(s.average_buy_fee_pct, 0.4);
  EXPECT_DOUBLE_EQ(s.average_sell_fee_pct, 0.2673333333333333);
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "💳 [REAL-FEES] Filtering trades by mode: simulation",
                         "💳 [REAL-FEES] Total trades: 2, With Jupiter data: 1, Buy fees: 0.003 SOL, Sell fees: "
                         "0.002005 SOL, Total fees: 0.005005 SOL"}));
  EXPECT_THAT(s.to_json(), ::testing::HasSubstr(R"("fee_breakdown":[{"trade_id":"A")"));
}

// The limit is strict: 0.000006 is not real data, 0.0000061 is. The sides differ below it, as a
// buy fee at the limit is dropped to no value, while a sell fee at the limit is kept and only the
// flag stays false.
TEST_F(RealFeesTest, WhichFeesCountAsRealData) {
  store_mode("real");
  struct Row {
    const char* id;
    Columns columns;
    std::optional<double> buy, sell;
    bool real_data;
  };
  const std::vector<Row> rows = {
      {"buy without a fee named", {{"buy_response_raw", kExecutionWithoutFee}}, std::nullopt, std::nullopt, false},
      {"buy at the threshold", {{"buy_response_raw", producer_fee(0.000006)}}, std::nullopt, std::nullopt, false},
      {"buy above it", {{"buy_response_raw", producer_fee(0.0000061)}}, 0.0000061, std::nullopt, true},
      {"buy answer not JSON", {{"buy_response_raw", "'not json'"}}, std::nullopt, std::nullopt, false},
      {"sell at the threshold", {{"sell_response_raw", producer_fee(0.000006)}}, std::nullopt, 0.000006, false},
      {"sell above it", {{"sell_response_raw", producer_fee(0.000007)}}, std::nullopt, 0.000007, true},
      {"no answers", {}, std::nullopt, std::nullopt, false},
  };
  for (const Row& row : rows) {
    // The rows are const and are compared again later, so the mode is added to a copy.
    Columns columns = row.columns;
    columns.emplace("mode", "'real'");
    store_trade(row.id, columns);
  }
  // The mode is matched with its case, so 'Real' is not 'real'; the size check below would fail if
  // this row were counted.
  store_trade("capital mode", {{"mode", "'Real'"}, {"buy_response_raw", producer_fee(0.01)}});

  const auto [result, printed] = summary();
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_EQ(result->fee_breakdown.size(), rows.size());
  // The trades are expected back in the order they were stored, so index i pairs each result with
  // its row.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TradeFeeBreakdown& got = result->fee_breakdown[i];
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(got.trade_id, rows[i].id);
    EXPECT_EQ(got.buy_fee_sol, rows[i].buy);
    EXPECT_EQ(got.sell_fee_sol, rows[i].sell);
    EXPECT_EQ(got.has_jupiter_data, rows[i].real_data);
  }
  // Only "buy above it" and "sell above it" pass the limit.
  EXPECT_EQ(result->total_trades_with_jupiter_data, 2u);
  // No row names amount_sol, so this is the inserted default added up over seven trades, 1 SOL
  // each.
  EXPECT_EQ(result->total_volume_sol, 7.0);
  EXPECT_EQ(printed.front(), "💳 [REAL-FEES] Filtering trades by mode: real");
}

// With no volume to divide by, the averages must come out as 0.0 and not as NaN, and the breakdown
// as an empty list.
TEST_F(RealFeesTest, NothingClosedGivesZeros) {
  store_trade("open", {{"status", "'open'"}});
  const auto [result, printed] = summary();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->to_json(),
            R"({"total_trades_with_jupiter_data":0,"total_trades":0,"total_buy_fees_sol":0.0,"total_sell_fees_sol":0.0,)"
            R"("total_fees_sol":0.0,"total_volume_sol":0.0,"average_buy_fee_pct":0.0,"average_sell_fee_pct":0.0,)"
            R"("fee_breakdown":[]})");
  EXPECT_EQ(printed.back(),
            "💳 [REAL-FEES] Total trades: 0, With Jupiter data: 0, Buy fees: 0 SOL, Sell fees: 0 SOL, Total fees: 0 SOL");
}

TEST_F(RealFeesTest, ErrorsWithoutAPoolAndWhenTheTradesCannotBeRead) {
  // Undoes what SetUp published, so the summary finds no pool and fails before it prints the mode
  // line.
  database::clear_database_pool();
  const auto [early, nothing] = summary();
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error(), "Database not initialized");
  EXPECT_TRUE(nothing.empty());

  // Workers gone: the configuration read fails silently, the list loudly.
  database::set_database_pool(database::testing::pool_without_workers());
  const auto [failed, printed] = summary();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to list trades: Database pool disconnected");
  // The mode line comes out before the trades are listed, and it says simulation because the mode
  // could not be read.
  EXPECT_EQ(printed, (std::vector<std::string>{"💳 [REAL-FEES] Filtering trades by mode: simulation"}));
}

}  // namespace
}  // namespace quorvel::commands
