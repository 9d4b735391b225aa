/*
 * Runs the sell engine's close notification against stored trades, with a recording notifier in
 * the place of the real sender, and compares the record, the statistics, the log and the returned
 * status. A trade id goes in; the engine reads the trade, works out profit and duration, gathers
 * the statistics of closed trades in the same mode and hands both to the notifier. That notifier
 * is found through a module registered process-wide, so the fixture installs it before a test and
 * clears it afterwards. Most tests call the engine directly and see the result at once, while the
 * last one starts from pool events and has to wait for the announcement.
 */
#include <thread>

#include <gmock/gmock.h>

#include "database/pool/trade_write_events.hpp"
#include "notifications/notifier_module.hpp"
#include "support/eventually.hpp"
#include "support/log_order.hpp"
#include "support/operation_channels.hpp"
#include "support/recording_notifier.hpp"
#include "support/sell_engine_fixture.hpp"
#include "trading/sell/close_notifier.hpp"

namespace quorvel::trading::testing {
namespace {

using quorvel::testing::Columns;
using quorvel::testing::insert_trade_sql;
using quorvel::testing::RecordingNotifier;
using quorvel::testing::RecordingNotifierModule;
using ::testing::IsEmpty;

// Sits between the level and the text of a log line, so the closing bracket and the blank are part
// of what is compared.
constexpr const char* kTarget = "quorvel_v2_lib::strategy::individual_sell_engine] ";
// Logged when a notification starts and again when it has succeeded, so the number of these lines
// tells whether a run reached its end.
constexpr const char* kSeparator = "📱 [SELL-ENGINE-TELEGRAM] ════════════════════════════════════════";

// Levels are padded to the width of "ERROR" plus one blank: INFO and WARN are followed by two
// blanks, ERROR by one. The expectations for warnings and errors further down build their prefix
// the same way.
std::string info(const std::string& text) { return std::string("INFO  ") + kTarget + text; }

// The sell engine's pool and clock, with a notifier held in the module's cell.
class CloseNotificationTest : public SellEngineTest {
 protected:
  // The cell is filled before the module is registered, so whoever finds the module also finds a
  // notifier in it.
  void SetUp() override {
    SellEngineTest::SetUp();
    *module_->cell.try_write().value() = notifier_;
    notifications::set_notifier_module(module_);
  }
  // Both registrations outlive the fixture object. Only one test sets the close notifier, but
  // clearing it here also covers the case where that test stops at a failed assertion.
  void TearDown() override {
    notifications::set_notifier_module(nullptr);
    database::set_close_notifier(nullptr);
    SellEngineTest::TearDown();
  }
  void insert(const std::string& id, const Columns& columns) { sql(insert_trade_sql(id, columns)); }
  // A null pool means the fixture's own; the failure cases pass one whose reads are closed or
  // answered with an error.
  runtime::Status notify(const std::string& id, const database::DatabasePool* pool = nullptr) {
    return runtime::block_on(IndividualSellEngine::send_close_notification(pool ? *pool : *pool_, id));
  }
  // The record the notifier was last given.
  notifications::TradeClosedNotification last_record() const {
    // EXPECT_FALSE records the failure but does not stop, so an empty list still reaches the
    // return. The default record avoids calling back() on an empty list, which is undefined.
    const auto formatted = notifier_->formatted();
    EXPECT_FALSE(formatted.empty());
    return formatted.empty() ? notifications::TradeClosedNotification{} : formatted.back().trade;
  }

  std::shared_ptr<RecordingNotifierModule> module_ = std::make_shared<RecordingNotifierModule>();
  // Answers success unless a test swaps it. The module's cell holds its own pointer, so a
  // replacement has to be written into the cell as well.
  std::shared_ptr<RecordingNotifier> notifier_ =
      std::make_shared<RecordingNotifier>(notifications::NotifierSettings{"t", "1"});
};

TEST_F(CloseNotificationTest, AClosedTradeIsAnnouncedWithTheStatisticsOfItsMode) {
  // Held from 1,000 to 121,000 ms, which is 120,000 ms or 2 minutes. The profit of 0.2 on 1.0 SOL
  // invested is 20 %.
  insert("T1", {{"status", "'closed'"}, {"symbol", "'PEPE'"}, {"name", "'Pepe'"}, {"amount_sol", "1.0"},
                {"buy_price", "0.01"}, {"sell_price", "0.012"}, {"pnl", "0.2"}, {"open_date", "1000"},
                {"close_date", "121000"}, {"total_fees_sol", "0.003"}, {"total_sold_sol", "1.2"},
                {"strategy", "'momentum'"}, {"close_reason", "'take_profit'"}});
  // T0 is the second trade that counts: 0.2 - 0.1 leaves 0.1 SOL in total, with one win in two. R1
  // is of another mode and O1 is not closed; counting either would lift the total to 3.1 or 9.1.
  insert("T0", {{"status", "'closed'"}, {"pnl", "-0.1"}, {"close_date", "5000"}});
  insert("R1", {{"status", "'closed'"}, {"pnl", "3.0"}, {"mode", "'real'"}, {"close_date", "6000"}});
  insert("O1", {{"pnl", "9.0"}});

  const runtime::Status sent = notify("T1");
  ASSERT_TRUE(sent.ok()) << sent.error();
  // The sequence shows the order of work: trade, metrics, statistics, record, send. The stored
  // sell price is optional and appears as Some(0.012), while the record carries a plain number and
  // appears as $0.0120000000.
  quorvel::testing::expect_in_order(
      log_.lines(),
      {info(kSeparator), info("📱 [SELL-ENGINE-TELEGRAM] Starting notification process for trade: T1"),
       info("📱 [SELL-ENGINE-TELEGRAM] Step 1: Fetching trade from database..."),
       info("✅ [SELL-ENGINE-TELEGRAM] Trade retrieved: T1 - PEPE (status: closed)"),
       info("📱 [SELL-ENGINE-TELEGRAM] Step 2: Calculating trade metrics..."),
       info("✅ [SELL-ENGINE-TELEGRAM] P&L: 0.2000 SOL (20.00%), Duration: 2min"),
       info("📱 [SELL-ENGINE-TELEGRAM] Step 3: Calculating global stats for mode 'simulation'..."),
       info("✅ [SELL-ENGINE-TELEGRAM] Global stats (simulation): 2 total trades, 50.00% win rate, 0.1000 SOL total P&L"),
       info("📱 [SELL-ENGINE-TELEGRAM] Step 4: Creating notification object..."),
       info("📱 [SELL-ENGINE-TELEGRAM] Trade data - buy_price: 0.0100000000, sell_price: Some(0.012), "
            "total_fees_sol: 0.003000000"),
       info("📱 [SELL-ENGINE-TELEGRAM] Trade data - amount_sol: 1.000000000, total_sold_sol: 1.200000000, "
            "pnl: 0.200000000"),
       info("📱 [SELL-ENGINE-TELEGRAM] Trade data - close_reason from DB: Some(\"take_profit\")"),
       info("✅ [SELL-ENGINE-TELEGRAM] Notification object created for PEPE - Entry: $0.0100000000, "
            "Exit: $0.0120000000"),
       info("✅ [SELL-ENGINE-TELEGRAM] SOL values - Invested: 1.000000000, Received: 1.200000000, Fees: 0.003000000"),
       info("📱 [SELL-ENGINE-TELEGRAM] Step 5: Calling notify_trade_closed..."),
       info("✅ [SELL-ENGINE-TELEGRAM] Trade notification completed successfully"), info(kSeparator)});

  const auto formatted = notifier_->formatted();
  ASSERT_EQ(formatted.size(), 1u);
  const auto& [record, stats] = formatted.front();
  EXPECT_EQ(record.trade_id, "T1");
  EXPECT_EQ(record.token_symbol, "PEPE");
  EXPECT_EQ(record.token_name, "Pepe");
  EXPECT_EQ(record.mint, "Mint1");
  EXPECT_EQ(record.close_reason, "take_profit");
  EXPECT_EQ(record.strategy, "momentum");
  EXPECT_EQ(record.mode, "simulation");
  EXPECT_EQ(record.buy_price, 0.01);
  EXPECT_EQ(record.sell_price, 0.012);
  EXPECT_EQ(record.amount_sol, 1.0);
  // 1.0 SOL invested plus 0.2 profit. It equals total_sold_sol in this row; the fallback cases
  // below leave that column out and still expect the amount plus the profit.
  EXPECT_DOUBLE_EQ(record.sol_received, 1.2);
  EXPECT_EQ(record.pnl_sol, 0.2);
  EXPECT_DOUBLE_EQ(record.pnl_percent, 20.0);
  EXPECT_EQ(record.duration_minutes, 2);
  EXPECT_EQ(record.total_fees_sol, 0.003);
  EXPECT_EQ(stats.total_trades, 2u);
  EXPECT_EQ(stats.winning_trades, 1u);
  EXPECT_DOUBLE_EQ(stats.total_pnl_sol, 0.1);
  EXPECT_DOUBLE_EQ(stats.best_trade_pnl, 0.2);
  // The dollar total is the SOL total times 150, here 0.1 * 150 = 15.
  EXPECT_DOUBLE_EQ(stats.total_pnl_usd, 0.1 * 150.0);
  EXPECT_EQ(notifier_->sent().size(), 1u);
}

TEST_F(CloseNotificationTest, TheRecordTakesItsFallbacksAndWholeMinutesTowardZero) {
  // A trade without a close date is measured up to this synced time. The durations below rest on
  // an open date of 1,000 ms, so that trade is held 90,000 ms, or 1.5 minutes, and reports 1.
  set_synced_now(1000 + 90'000);
  struct Case {
    const char* id;
    Columns columns;
    double pnl_percent;
    double sol_received;
    std::int64_t minutes;
  };
  // Minutes are cut toward zero: 119,999 ms gives 1, and -90,000 ms gives -1 where rounding down
  // would give -2. With nothing invested the percentage is 0 instead of a division by zero, and
  // the SOL received is just the profit of 0.3.
  const Case cases[] = {
      {"held 119,999 ms", {{"close_date", "120999"}, {"pnl", "-0.5"}}, -50.0, 0.5, 1},
      {"closed 90,000 ms before its open", {{"close_date", "-89000"}}, 0.0, 1.0, -1},
      {"no close date", {}, 0.0, 1.0, 1},
      {"no amount", {{"amount_sol", "0"}, {"pnl", "0.3"}, {"close_date", "1000"}}, 0.0, 0.3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Columns columns = c.columns;
    columns["status"] = "'closed'";
    insert(c.id, columns);
    log_.clear();
    const runtime::Status sent = notify(c.id);
    ASSERT_TRUE(sent.ok()) << sent.error();
    const auto record = last_record();
    EXPECT_EQ(record.close_reason, "Unknown");
    EXPECT_EQ(record.strategy, "Unknown");
    // A missing sell price becomes 0 in the record, whereas the log line checked below still shows
    // it as None.
    EXPECT_EQ(record.sell_price, 0.0);
    EXPECT_DOUBLE_EQ(record.pnl_percent, c.pnl_percent);
    EXPECT_DOUBLE_EQ(record.sol_received, c.sol_received);
    EXPECT_EQ(record.duration_minutes, c.minutes);
    EXPECT_TRUE(log_.contains("Duration: " + std::to_string(c.minutes) + "min"));
    EXPECT_TRUE(log_.contains("sell_price: None, total_fees_sol: 0.000000000"));
    EXPECT_TRUE(log_.contains("close_reason from DB: None"));
  }
}

TEST_F(CloseNotificationTest, OnlyATradeWhoseStatusIsExactlyClosedIsAnnounced) {
  // The comparison is case-sensitive, so "Closed" is turned away like "partial" and "open".
  // Skipping is a success with a warning, and the missing "Step 2" shows that the run stops right
  // after the trade is read.
  for (const char* status : {"partial", "Closed", "open"}) {
    SCOPED_TRACE(status);
    const std::string id = std::string("T-") + status;
    insert(id, {{"status", std::string("'") + status + "'"}});
    log_.clear();
    const runtime::Status sent = notify(id);
    EXPECT_TRUE(sent.ok()) << sent.error();
    EXPECT_TRUE(log_.contains(std::string("WARN  ") + kTarget + "⚠️ [SELL-ENGINE-TELEGRAM] Trade status is '" +
                              status + "', not 'closed' - skipping notification"));
    EXPECT_FALSE(log_.contains("Step 2"));
  }
  EXPECT_THAT(notifier_->formatted(), IsEmpty());
}

// A read worker that finds the trade closed and fails every other read.
class FailingStatsReads {
 public:
  // The first sender serves writes and is closed, the second serves reads. The pool is filled in
  // the constructor body because reads_ is declared after it and does not exist yet when the pool
  // member is initialised.
  FailingStatsReads() { pool.emplace(database::testing::closed_sender(), reads_.sender()); }
  // Members are destroyed in reverse order, so the worker would go first while the pool still held
  // a sender to it. Resetting the pool here lets go of that sender beforehand.
  ~FailingStatsReads() { pool.reset(); }
  std::optional<database::DatabasePool> pool;

 private:
  database::testing::OperationWorker reads_{[](database::DbOperation& operation) {
    // Echoes the requested id as a closed trade, which takes the run past the status check so that
    // the statistics are what fails.
    if (auto* get = std::get_if<database::op::GetTradeById>(&operation)) {
      records::TradeRecord trade;
      trade.id = get->trade_id;
      trade.status = "closed";
      trade.mode = "simulation";
      (void)get->reply.send(std::optional<records::TradeRecord>(trade));
    } else if (auto* closed = std::get_if<database::op::GetClosedTrades>(&operation)) {
      (void)closed->reply.send(runtime::Result<database::TradeList>::failure("disk I/O error"));
    }
  }};
};

TEST_F(CloseNotificationTest, EachFailureIsAnsweredWithItsCauseAndNothingIsSent) {
  insert("T1", {{"status", "'closed'"}});
  FailingStatsReads failing_stats;
  database::testing::HeldOperations writes;
  // Only the read side is closed, so the very first step, fetching the trade, is what fails.
  const database::DatabasePool disconnected(writes.sender(), database::testing::closed_sender());

  struct Case {
    const char* id;
    const database::DatabasePool* pool;
    const char* error;
    const char* logged;
  };
  // Each layer puts its own text in front of the cause, so the third error names the statistics,
  // then the read, then the disk. For a failed fetch the logged text says "from DB" and the
  // returned one does not, which is why both are listed.
  const Case cases[] = {
      {"nope", nullptr, "Trade not found: nope", "❌ [SELL-ENGINE-TELEGRAM] Trade not found in DB: nope"},
      {"T1", &disconnected, "Failed to get trade: Database pool disconnected",
       "❌ [SELL-ENGINE-TELEGRAM] Failed to get trade from DB: Database pool disconnected"},
      {"T1", &*failing_stats.pool, "Failed to calculate global stats: Failed to get trades: disk I/O error",
       "❌ [SELL-ENGINE-TELEGRAM] Failed to calculate global stats: Failed to get trades: disk I/O error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    log_.clear();
    const runtime::Status sent = notify(c.id, c.pool);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), c.error);
    EXPECT_TRUE(log_.contains(std::string("ERROR ") + kTarget + c.logged));
  }
  EXPECT_THAT(notifier_->formatted(), IsEmpty());
}

TEST_F(CloseNotificationTest, AFailedSendIsAnsweredUnchangedWithoutTheClosingLines) {
  insert("T1", {{"status", "'closed'"}});
  notifier_ = std::make_shared<RecordingNotifier>(notifications::NotifierSettings{"t", "1"},
                                                  runtime::Status::failure("Telegram API error: Bad Request"));
  *module_->cell.try_write().value() = notifier_;
  const runtime::Status sent = notify("T1");
  ASSERT_FALSE(sent.ok());
  // The notifier's text comes back as it was, without a prefix like those the earlier steps add.
  EXPECT_EQ(sent.error(), "Telegram API error: Bad Request");
  EXPECT_TRUE(log_.contains(std::string("ERROR ") + kTarget +
                            "❌ [SELL-ENGINE-TELEGRAM] notify_trade_closed returned error: Telegram API error: Bad Request"));
  EXPECT_FALSE(log_.contains("Trade notification completed successfully"));
  // Only the opening separator; a successful run logs a second one.
  EXPECT_EQ(log_.count(kSeparator), 1u);
}

TEST_F(CloseNotificationTest, TheCloseOfTheLastTakeProfitStepIsAnnouncedThroughThePool) {
  database::set_close_notifier(std::make_shared<SellEngineCloseNotifier>());
  insert("T1", {{"status", "'closed'"}, {"pnl", "0.4"}});
  insert("T2", {{"status", "'partial'"}});
  // The events carry no profit, so the 0.4 checked at the end can only come from the stored row:
  // the announcement reads the trade again by its id. The partial step goes first and must leave
  // no record behind.
  for (const char* id : {"T2", "T1"}) {
    records::TradeRecord trade;
    trade.id = id;
    trade.mint = "Mint1";
    trade.status = id == std::string("T1") ? "closed" : "partial";
    runtime::block_on(database::emit_take_profit_step_events(trade, events_));
  }
  ASSERT_TRUE(quorvel::testing::eventually([&] { return !notifier_->sent().empty(); }));
  // The send is recorded before the engine logs its last line. Waiting for that line lets the run
  // finish before TearDown takes the notifier away.
  ASSERT_TRUE(wait_for_lines("Trade notification completed successfully"));
  const auto formatted = notifier_->formatted();
  ASSERT_EQ(formatted.size(), 1u);
  EXPECT_EQ(formatted.front().trade.trade_id, "T1");
  EXPECT_EQ(formatted.front().trade.pnl_sol, 0.4);
}

}  // namespace
}  // namespace quorvel::trading::testing
