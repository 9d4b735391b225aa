/*
 * Checks what event emitters hand on: the time stamp in each payload, and the exact text that
 * reaches a page and a back-end listener. The first test sends the emitters into a recorder under
 * a fixed clock, while the others go through a served application and AppHandleEmitter. The data
 * behind the payloads comes from the fake pool and balance source that the EventsTest fixture
 * publishes, so a test fills those in before it emits.
 */
#include <cmath>
#include <mutex>

#include "events/events_app_emitter.hpp"
#include "events/events_manual_close.hpp"
#include "events/events_stats.hpp"
#include "events/events_trades.hpp"
#include "events_fixture.hpp"
#include "events_trade_samples.hpp"
#include "radar/events_token_update.hpp"
#include "runtime/clock.hpp"
#include "runtime/synced_clock.hpp"
#include "support/served_app.hpp"

namespace quorvel::testing {
namespace {

using nlohmann::json;

// Adds nothing to EventsTest; it gives the tests here a suite name of their own.
class EventFrame : public EventsTest {};

// Calls seven emit functions in turn. Some send more than one event, which is how the caller
// arrives at twelve. The fixture's runtime, pool and balance source must be in place, because the
// awaited emitters run through block_on and read from them.
void every_emitter(const events::EventEmitter& events) {
  const auto trade = closed_sample_trade();
  const records::TokenData token{.mint = "MintTok1"};
  events::emit_new_trade(events, trade);
  runtime::block_on(events::emit_trade_update(events, trade));
  EXPECT_TRUE(runtime::block_on(events::emit_closed_trade(events, trade)).ok());
  EXPECT_TRUE(
      runtime::block_on(events::emit_trade_state_changed(events, "sim-1", "MintAbc", "open", "closed", std::nullopt))
          .ok());
  EXPECT_TRUE(runtime::block_on(events::emit_trade_closure_update(events)).ok());
  EXPECT_TRUE(runtime::block_on(events::emit_database_stats_update(events)).ok());
  EXPECT_TRUE(runtime::block_on(radar::emit_individual_token_update(events, token)).ok());
}

// Every time stamp is the synchronised clock: the wall clock plus the offset.
TEST_F(EventFrame, TimeStampsFollowTheClockOffset) {
  pool_->open_trades = std::vector<records::TradeRecord>{};
  records::BalanceSnapshot snapshot;
  // A value far from any clock used below, so a snapshot stamped anew would be noticed.
  snapshot.timestamp = 5;
  balance_->snapshot = snapshot;
  // No offset, a clock ahead and a clock behind: the expected stamps end at 1'700'000'000'000,
  // 1'700'000'001'500 and 1'699'999'998'500.
  for (const std::int64_t offset : {0, 1500, -1500}) {
    // A new recorder for each offset keeps the count at twelve instead of letting it grow from
    // round to round.
    RecordedEvents recorded;
    runtime::CLOCK_OFFSET_MS.store(offset);
    // With the wall clock held at one value the stamps can be compared exactly, without a
    // tolerance.
    const runtime::ManualWallClock clock(1'700'000'000'000);
    every_emitter(recorded.sink());

    const auto sent = recorded.sent();
    EXPECT_EQ(sent.size(), 12u);
    for (const auto& s : sent) {
      // A payload without a timestamp yields null here, and converting that to an integer throws,
      // so the omission fails the test.
      const std::int64_t stamp = json::parse(s.text)["timestamp"];
      if (s.event == "realtime-balance-update") {
        EXPECT_EQ(stamp, 5);  // the snapshot's own, passed on unchanged
        continue;
      }
      EXPECT_EQ(stamp, 1'700'000'000'000 + offset) << s.event;
    }
  }
  runtime::CLOCK_OFFSET_MS.store(0);
}

// Through the loopback bridge: a page receives the payload text unchanged,
// and a back-end listener hears the token update.
TEST_F(EventFrame, PagesAndBackEndListenersReceiveThePayloadText) {
  ServedApp served{shell::Builder()};
  auto page = served.page();
  ASSERT_TRUE(page);
  // A round trip first, so that the page is known to be connected before anything is emitted.
  page->call("ping");
  const shell::AppHandle app = served.app->handle();
  const events::AppHandleEmitter emitter{app};
  std::mutex mutex;
  std::vector<std::string> heard;
  // The listener takes the lock for its write and the test takes it for its reads, so the callback
  // may run on another thread.
  app.listen("individual-token-update", [&](const std::string& payload) {
    std::lock_guard lock(mutex);
    heard.push_back(payload);
  });
  // Non-zero figures, so that the stats frame shows values that came from the pool and not just
  // defaults.
  pool_->trade_stats.total = 1;
  pool_->trade_stats.closedCount = 1;
  pool_->trade_stats.wins = 1;
  pool_->trade_stats.winRate = 100.0;

  auto trade = open_trade("trade_3", "closed");
  trade.closeDate = 1700000100000;
  trade.image = "ipfs://img";
  trade.pnl = 0.125;
  EXPECT_TRUE(run(events::emit_closed_trade(emitter, trade)).ok());
  // One emit_closed_trade sends two frames, and they are read in the order in which they are
  // expected: the trade, then the statistics.
  const auto closed_frame = page->receive_text();
  const auto stats_frame = page->receive_text();
  ASSERT_TRUE(closed_frame && stats_frame);
  // Masking replaces the stamp taken during the run with NOW; openDate and closeDate have other
  // keys and stay literal. The trade's image appears under token_image_url.
  EXPECT_EQ(masked(*closed_frame),
            R"({"event":"closed-trade","payload":{"amountSOL":0.0,"auto":false,"autoSellForbidden":false,)"
            R"("buyPrice":0.0,"buy_fees_breakdown":null,"changePct":0.0,"closeDate":1700000100000,"currentPrice":0.0,)"
            R"("effective_buy_price":0.0,"effective_sell_price":0.0,"id":"trade_3","maxChangePct":0.0,)"
            R"("mint":"Minttrade_3","name":"","net_pnl":0.0,"openDate":1700000000000,"pnl":0.125,"realized_pnl":0.0,)"
            R"("sellPrice":null,"sell_fees_breakdown":null,"status":"closed","steps":[],"strategy":null,"symbol":"",)"
            R"("take_profit_mode":"sell_all","timestamp":NOW,"token_image_url":"ipfs://img","total_fees_sol":0.0}})");
  EXPECT_EQ(masked(*stats_frame),
            R"({"event":"trades-stats-update","payload":{"stats":{"closedCount":1,"losses":0,"openCount":0,)"
            R"("openPnl":0.0,"realizedPnl":0.0,"total":1,"totalPnl":0.0,"winRate":100.0,"wins":1},"timestamp":NOW}})");

  const records::TokenData token{.mint = "MintTok1", .symbol = "TOK"};
  EXPECT_TRUE(run(radar::emit_individual_token_update(emitter, token)).ok());
  const auto token_frame = page->receive_text();
  ASSERT_TRUE(token_frame);
  std::lock_guard lock(mutex);
  ASSERT_EQ(heard.size(), 1u);
  // The frame is rebuilt around the text the listener heard, so page and listener must have
  // received the same payload byte for byte.
  EXPECT_EQ(*token_frame, R"({"event":"individual-token-update","payload":)" + heard[0] + "}");
  EXPECT_EQ(json::parse(heard[0])["symbol"], "TOK");
}

TEST_F(EventFrame, AValuePayloadIsWrittenInOurJsonText) {
  ServedApp served{shell::Builder()};
  const shell::AppHandle app = served.app->handle();
  std::string heard;
  // No lock here: the text is read straight after emit, so the test counts on the listener being
  // called before emit returns.
  app.listen("probe", [&](const std::string& payload) { heard = payload; });
  const events::AppHandleEmitter emitter{app};
  ASSERT_TRUE(emitter.emit("probe", json{{"b", 0.000001}, {"a", std::nan("")}, {"c", 50.0}}).ok());
  // Keys come out sorted, NaN becomes null, 0.000001 is written as 1e-6, and 50.0 keeps its
  // decimal so that it still reads as a real number.
  EXPECT_EQ(heard, R"({"a":null,"b":1e-6,"c":50.0})");
  // The payload is valid JSON, so the refusal is down to the event name with its space.
  EXPECT_FALSE(emitter.emit("bad name", events::JsonText{"{}"}).ok());
}

}  // namespace
}  // namespace quorvel::testing
