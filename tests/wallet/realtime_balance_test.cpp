/*
 * Drives the realtime balance manager through its request functions and checks both the answer and
 * what reaches the recording emitter. A recalculation sends the full snapshot and then, for trade
 * and price updates, a smaller event of its own kind; a plain snapshot request sends nothing. The
 * later tests cover a failing emitter, a failing database, the order of queued requests and a
 * manager whose receiving end has gone. Reading the events right after an answer works because the
 * manager emits before it replies.
 */
#include "wallet/realtime_balance.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "balance_fixture.hpp"
#include "runtime/spawn.hpp"
#include "support/db_files.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::wallet {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;
using testing::run;

class RealtimeBalanceTest : public testing::BalanceTest {
 protected:
  void SetUp() override {
    BalanceTest::SetUp();
    manager_ = RealtimeBalanceManager::create(context());
  }
  // Kept out of SetUp so that a test can send requests while the manager still has no emitter.
  void connect() { ASSERT_TRUE(manager_->set_app_handle(events_).ok()); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& sent : events_->sent()) out.push_back(sent.event);
    return out;
  }
  // A context whose pool has no workers: every read fails.
  BalanceContext without_pool() const {
    return {std::make_shared<const database::DatabasePool>(database::testing::pool_without_workers()), service_};
  }

  std::shared_ptr<::quorvel::testing::RecordingEmitter> events_ = std::make_shared<::quorvel::testing::RecordingEmitter>();
  std::shared_ptr<RealtimeBalanceManager> manager_;
};

// The two stored trades fix the snapshot figures for every case: the open one locks 0.75 and the
// closed one gives the 0.5 of realised profit. The trades named in the updates are not stored, so
// their amounts show up in their own event but leave the totals alone.
TEST_F(RealtimeBalanceTest, ARecalculationSendsTheSnapshotThenTheEventOfItsKind) {
  connect();
  add_trade("closed-1", {{"status", "'closed'"}, {"pnl", "0.5"}, {"close_date", "2000"}});
  add_trade("open-1", {{"amount_sol", "0.75"}});
  using nlohmann::json;
  struct Case {
    BalanceUpdate update;
    // Holds the name of the event expected after the snapshot, or nothing for a sync and a manual
    // refresh, which send the snapshot alone.
    std::vector<std::string> events;
    json second;
  } cases[] = {
      {BalanceUpdate::trade_opened("t-open", 0.75), {"balance-trade-opened"},
       json{{"trade_id", "t-open"}, {"available_sol", 9.75}, {"locked_sol", 0.75}}},
      // The update's own profit, not the snapshot's realised total.
      {BalanceUpdate::trade_closed("t-closed", 0.25), {"balance-trade-closed"},
       json{{"trade_id", "t-closed"}, {"realized_pnl_sol", 0.25}, {"available_sol", 9.75}, {"total_pnl_sol", 0.5}}},
      {BalanceUpdate::trade_closed("t-loss", -0.1), {"balance-trade-closed"},
       json{{"trade_id", "t-loss"}, {"realized_pnl_sol", -0.1}, {"available_sol", 9.75}, {"total_pnl_sol", 0.5}}},
      {BalanceUpdate::price_changed("Mint1", 0.02), {"balance-pnl-update"},
       json{{"unrealized_pnl_sol", 0.0}, {"total_pnl_sol", 0.5}}},
      {BalanceUpdate::balance_sync(4.0), {}, json()},
      {BalanceUpdate::manual_refresh(), {}, json()},
  };
  for (const Case& c : cases) {
    // The recorder keeps the events of earlier cases, so this case's snapshot sits at index before
    // and its second event at before + 1.
    const std::size_t before = events_->sent().size();
    const runtime::Result<records::BalanceSnapshot> s = run(recalculate_balance_snapshot(*manager_, c.update));
    ASSERT_TRUE(s.ok()) << s.error();
    const auto sent = events_->sent();
    // An assertion rather than an expectation, because the indexing below would run past the end
    // if an event were missing.
    ASSERT_EQ(sent.size(), before + 1 + c.events.size()) << c.update.reason();
    EXPECT_EQ(sent[before].event, kRealtimeBalanceEvent);
    // The text that was sent must match the answer's own serialisation byte for byte, so listeners
    // and the caller see the same snapshot.
    EXPECT_EQ(sent[before].text, s->to_json());
    EXPECT_EQ(s->update_reason, c.update.reason());
    if (!c.events.empty()) {
      EXPECT_EQ(sent[before + 1].event, c.events[0]);
      EXPECT_EQ(sent[before + 1].value, c.second) << c.update.reason();
    }
  }
  const auto text = events_->sent().front().text;
  // The ordered parser keeps the keys as they were sent; the plain json type sorts them and would
  // hide a changed order.
  const auto ordered = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_THAT(keys, ElementsAre("available_sol", "locked_sol", "total_sol", "realized_pnl_sol", "unrealized_pnl_sol",
                                "total_pnl_sol", "total_fees_sol", "estimated_fees_sol", "total_trades", "open_trades",
                                "closed_trades", "winning_trades", "losing_trades", "win_rate", "best_trade_pnl",
                                "worst_trade_pnl", "avg_trade_pnl", "open_trades_details", "timestamp", "update_reason",
                                "trading_mode"));
  // The 0.2500 is the profit carried by the update, while the closing 0.5000 is the snapshot's
  // total.
  EXPECT_TRUE(log_.contains("💰 [BALANCE-EVENT] Trade closed: t-closed (P&L: 0.2500 SOL) - Available: 9.7500 SOL, "
                            "Locked: 0.7500 SOL, P&L: 0.5000 SOL"));
}

TEST_F(RealtimeBalanceTest, NoEventsBeforeTheEmitterNorForASnapshotRequest) {
  // Having no emitter is no error: the balance is still calculated and answered.
  const runtime::Result<records::BalanceSnapshot> early = run(recalculate_balance_snapshot(*manager_, BalanceUpdate::trade_opened("t", 1)));
  ASSERT_TRUE(early.ok()) << early.error();
  connect();
  const runtime::Result<records::BalanceSnapshot> asked = run(get_balance_snapshot(*manager_));
  ASSERT_TRUE(asked.ok()) << asked.error();
  EXPECT_EQ(asked->update_reason, "Manual update");
  // Checked after both requests, so it shows two things: the update made before connecting is not
  // replayed once the emitter arrives, and a snapshot request emits nothing even with the emitter
  // in place.
  EXPECT_TRUE(events_->sent().empty());
  EXPECT_TRUE(log_.contains("💰 [REALTIME-BALANCE] App handle set for events"));

  // A refresh takes the path of a balance sync, which the reason in the sent text shows. It emits
  // the snapshot with no second event.
  ASSERT_TRUE(run(refresh_balance_snapshot(*manager_, 2.0)).ok());
  EXPECT_THAT(names(), ElementsAre(kRealtimeBalanceEvent));
  EXPECT_EQ(nlohmann::json::parse(events_->sent()[0].text).at("update_reason"), "Balance sync: 2.0000 SOL");
}

TEST_F(RealtimeBalanceTest, AFailedEmissionIsLoggedAndTheAnswerStands) {
  connect();
  events_->fail_event(kRealtimeBalanceEvent, "window is gone");
  events_->fail_event("balance-trade-opened", "window is gone");
  ASSERT_TRUE(run(recalculate_balance_snapshot(*manager_, BalanceUpdate::trade_opened("t", 1))).ok());
  // The recorder lists failed attempts too. Both names being there shows that a failed snapshot
  // event does not hold back the trade event after it.
  EXPECT_THAT(names(), ElementsAre(kRealtimeBalanceEvent, "balance-trade-opened"));
  // Both emissions fail with the same reason, yet this wording appears once: the failed trade
  // event adds no second line of it.
  EXPECT_EQ(log_.count("Failed to emit balance update: window is gone"), 1u);
}

TEST_F(RealtimeBalanceTest, AFailedCalculationAnswersItsErrorAndSendsNothing) {
  // Creating the manager and giving it an emitter both succeed without a working pool; the failure
  // shows up first when a balance is calculated.
  const auto broken = RealtimeBalanceManager::create(without_pool());
  ASSERT_TRUE(broken->set_app_handle(events_).ok());
  const runtime::Result<records::BalanceSnapshot> recalculated =
      run(recalculate_balance_snapshot(*broken, BalanceUpdate::trade_closed("t", 1)));
  const runtime::Result<records::BalanceSnapshot> asked = run(get_balance_snapshot(*broken));
  // Recalculating and asking fail with the same prefix, so a caller cannot tell from it which
  // request was made.
  for (const auto* r : {&recalculated, &asked}) {
    ASSERT_FALSE(r->ok());
    EXPECT_THAT(r->error(), StartsWith("Failed to get initial balance: "));
  }
  EXPECT_TRUE(events_->sent().empty());
}

TEST_F(RealtimeBalanceTest, RequestsAreServedInArrivalOrder) {
  connect();
  std::vector<runtime::OneShot<runtime::Result<records::BalanceSnapshot>>::Receiver> replies;
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    auto [tx, rx] = runtime::OneShot<runtime::Result<records::BalanceSnapshot>>::make();
    ids.push_back("t" + std::to_string(i));
    // Sends straight into the manager's queue without waiting for the answer, so that several
    // requests can be pending at once. The request functions used elsewhere are run to their end
    // one by one and could not show an ordering fault.
    ASSERT_TRUE(manager_->send(balance_message::Recalculate{BalanceUpdate::trade_opened(ids.back(), 0.1), std::move(tx)}).ok());
    replies.push_back(std::move(rx));
  }
  // Waits for every reply before looking at the events. Reading them earlier would race with the
  // manager's task.
  for (auto& reply : replies) ASSERT_TRUE(run(reply.recv()).ok());
  std::vector<std::string> opened;
  for (const auto& sent : events_->sent()) {
    // Each request also sends a full snapshot event, which is passed over here; the trade ids
    // alone show the order.
    if (sent.event == "balance-trade-opened") opened.push_back(sent.value.at("trade_id"));
  }
  EXPECT_THAT(opened, ElementsAreArray(ids));
}

TEST_F(RealtimeBalanceTest, AGoneTaskOrADroppedRequestSaySo) {
  // The test keeps the receiving end itself and so plays the part of the manager's task, deciding
  // when a request is taken, dropped or refused.
  auto [tx, rx] = RealtimeBalanceManager::Channel::make();
  const RealtimeBalanceManager manager(context(), tx);

  // Spawned because the call does not finish until its request is answered or dropped, and this
  // thread has to do the dropping.
  auto asked = runtime::spawn(get_balance_snapshot(manager));
  std::optional<BalanceManagerMessage> request = rx.recv_blocking();
  ASSERT_TRUE(request);
  request.reset();  // dropped unanswered
  // There are two layers of result: the outer one says whether the spawned task could be joined,
  // the inner one is the answer to the request. The join succeeds and the cancellation is in the
  // inner one.
  const runtime::Result<runtime::Result<records::BalanceSnapshot>> dropped = run(asked.join());
  ASSERT_TRUE(dropped.ok());
  EXPECT_EQ(dropped->error(), kBalanceOperationCancelled);

  { auto gone = std::move(rx); }
  // The receiver was moved into a block of its own so that it is destroyed here and not at the end
  // of the test. From then on both ways of sending report the manager as unavailable.
  for (const runtime::Status& sent : {manager.set_app_handle(events_), manager.send(balance_message::GetSnapshot{
                                                                   runtime::OneShot<runtime::Result<records::BalanceSnapshot>>::make().first})}) {
    EXPECT_EQ(sent.error(), kBalanceManagerUnavailable);
  }
  // The request function passes on the same error at once instead of waiting for a reply that
  // cannot come.
  const runtime::Result<records::BalanceSnapshot> refused = run(recalculate_balance_snapshot(manager, BalanceUpdate::manual_refresh()));
  EXPECT_EQ(refused.error(), kBalanceManagerUnavailable);
}

}  // namespace
}  // namespace quorvel::wallet
