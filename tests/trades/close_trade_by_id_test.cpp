// Closing one trade by its id: the price rule, the sale before the close in
// real mode, the pool's close with its follow-ups, the fee record and the
// front end's events.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "database/pool/database_pool.hpp"
#include "database/token_metadata.hpp"
#include "events/close_fixture.hpp"
#include "records/held_tokens.hpp"
#include "support/eventually.hpp"
#include "support/operation_channels.hpp"
#include "swap/close_claim.hpp"
#include "trades/close_price.hpp"
#include "trades/close_sale.hpp"
#include "trades/close_trade_by_id.hpp"

namespace quorvel::trades {
namespace {

using events::close_test::FakeResponse;
using events::close_test::kCloseDate;
using events::close_test::payload_of;
using events::close_test::Route;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The list is a copy in the order sent, so a caller waiting for a late event has to call this
// again, as the `eventually` conditions below do.
std::vector<json> payloads(const quorvel::testing::RecordingEmitter& events, const std::string& name) {
  std::vector<json> found;
  for (const auto& sent : events.sent()) {
    if (sent.event == name) found.push_back(payload_of(sent));
  }
  return found;
}

class CloseTradeByIdTest : public events::close_test::CloseTest {
 protected:
  // Runs the close to its end with a fixed close date, so the stored date can be compared exactly.
  // The default price keeps the price rule from turning to the cache; the test about prices calls
  // settle_close_price itself.
  runtime::Result<std::uint64_t> close(const std::string& id, std::optional<double> price = 0.01,
                              std::optional<double> legacy = std::nullopt) {
    return run(close_trade_by_id(id, price, legacy, kCloseDate));
  }
  // A real trade of 1000 tokens bought, 400 still held.
  void insert_real(const std::string& id, const std::string& mint) {
    insert(id, {{"mint", "'" + mint + "'"},
                {"mode", "'real'"},
                {"original_token_amount", "1000.0"},
                {"remaining_token_amount", "400.0"}});
  }
};

// The given price wins over the legacy one, and the legacy one over the cache. Being given is what
// counts, not the value: 0.0 and -0.25 are returned unchanged, while a cached 0 or NaN is refused.
// The two errors tell the cases apart: a mint with an unusable cache entry reports the cache, a
// mint with no entry reports that the trade cannot be closed automatically, whether or not its
// token row is stored.
TEST_F(CloseTradeByIdTest, SettlesThePriceByTheFirstRuleThatApplies) {
  struct Case {
    const char* name;
    std::optional<double> price;
    std::optional<double> legacy;
    std::optional<double> cached;
    bool stored_token = false;
    runtime::Result<double> expected;
    const char* line = nullptr;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"both given", 0.5, 0.7, 0.9, false, 0.5},
      {"legacy only", std::nullopt, 0.7, 0.9, false, 0.7},
      {"zero given", 0.0, 0.7, 0.9, false, 0.0},
      {"negative given", -0.25, std::nullopt, 0.9, false, -0.25},
      {"cached", std::nullopt, std::nullopt, 0.002, false, 0.002,
       "🔄 [MANUAL-CLOSE] Using current price from cache: 0.002000000 for trade T1"},
      {"cached at 0, stored in the database", std::nullopt, std::nullopt, 0.0, true,
       runtime::Result<double>::failure("Current price not available in cache")},
      {"cached NaN", std::nullopt, std::nullopt, nan, false,
       runtime::Result<double>::failure("Current price not available in cache")},
      {"stored, priced 0", std::nullopt, std::nullopt, std::nullopt, true,
       runtime::Result<double>::failure("Current price not available - trade cannot be closed automatically")},
      {"nowhere", std::nullopt, std::nullopt, std::nullopt, false,
       runtime::Result<double>::failure("Current price not available - trade cannot be closed automatically")},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new mint for each case keeps a cached price or token row of an earlier case from answering
    // a later one.
    const std::string mint = "PriceMint" + std::to_string(++n);
    if (c.cached) cache_price(mint, *c.cached);
    if (c.stored_token) {
      database::TokenMetadata row;
      row.mint = mint;
      ASSERT_TRUE(runtime::block_on(pool_->insert_token_metadata(row)).ok());
    }
    log_.clear();
    const runtime::Result<double> price = run(settle_close_price(*pool_, mint, c.price, c.legacy, "trade T1"));
    ASSERT_EQ(price.ok(), c.expected.ok()) << (price.ok() ? "" : price.error());
    if (price.ok()) {
      EXPECT_EQ(*price, *c.expected);
    } else {
      EXPECT_EQ(price.error(), c.expected.error());
    }
    if (c.line) EXPECT_TRUE(log_.contains(c.line));
  }
}

TEST_F(CloseTradeByIdTest, ASimulatedTradeClosedAtItsBuyPriceRecordsItsEstimatedSellFees) {
  const auto fees = publish_fee_recorder();
  register_idle_balance_manager();
  insert("T1", {{"amount_sol", "0.1"}, {"buy_price", "0.01"}});
  const runtime::Result<std::uint64_t> closed = close("T1", 0.01);
  ASSERT_TRUE(closed.ok()) << closed.error();
  EXPECT_EQ(*closed, 1u);

  // The expression joins four columns into one text, and `column` hands it back as an SQL literal,
  // hence the single quotes inside the expected string.
  EXPECT_EQ(column("T1", "status || '|' || sell_price || '|' || close_date || '|' || close_reason"),
            "'closed|0.01|1700000123456|Manual Close (User Action)'");
  const auto records = fees->seen();
  ASSERT_EQ(records.size(), 1u);
  const wallet::TradeApplication& r = records[0];
  EXPECT_THAT((std::vector<std::string>{r.trade_id, r.amount_lamports, r.exchange_fee_lamports, r.network_fee_lamports,
                                        r.slippage_lamports, r.total_fee_lamports}),
              ElementsAre("T1", "99595000", "250000", "5000", "150000", "405000"));
  EXPECT_TRUE(log_.contains("Manual trade closure initiated - ID: T1, Mode: simulation, Price: 0.010000000"));
  EXPECT_TRUE(log_.contains("🎭 [CLOSE-TRADE-BY-ID] SIMULATION MODE - No real sell execution for trade T1"));
  EXPECT_TRUE(log_.contains("Balance credited: 0.0996 SOL (PnL: -0.0004)"));
  EXPECT_EQ(log_.count("✅ [CLOSE-TRADE-BY-ID] Balance snapshot recalculated after trade closure"), 2u)
      << "before and after the fee record";
  EXPECT_TRUE(log_.contains("✅ [CLOSE-TRADE-BY-ID] All closure events emitted for trade: T1"));
  EXPECT_EQ(api_.request_count(), 0u);
}

// The value is scaled by the share still held: 0.1 SOL times 400/1000 is 0.04 SOL, or 40000000
// lamports. The percentage fees shrink with it (100000 and 60000), the network fee stays 5000, so
// 165000 comes off and 39835000 is left. Crediting the full 0.1 SOL would pay again for tokens
// sold in earlier steps.
TEST_F(CloseTradeByIdTest, APartialTradeIsCreditedOnlyForTheTokensItStillHolds) {
  const auto fees = publish_fee_recorder();
  insert("P1", {{"status", "'partial'"}, {"amount_sol", "0.1"}, {"buy_price", "0.01"},
                {"original_token_amount", "1000.0"}, {"remaining_token_amount", "400.0"}});
  ASSERT_TRUE(close("P1", 0.01).ok());
  const auto records = fees->seen();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT((std::vector<std::string>{records[0].amount_lamports, records[0].exchange_fee_lamports,
                                        records[0].slippage_lamports, records[0].total_fee_lamports}),
              ElementsAre("39835000", "100000", "60000", "165000"))
      << "400 of 1000 tokens at the buy price: 0.04 SOL less its fees";
}

// A missing or refusing service does not undo the close; the trade stays closed and a warning is
// logged. With a buy price of 0 no token value can be worked out, so a record is still sent, but
// with amount 0 and not a negative sum made of fees.
TEST_F(CloseTradeByIdTest, TheFeeRecordIsSkippedOrRefusedWithAWarningAndTheCloseStands) {
  struct Case {
    const char* name;
    bool service;
    runtime::Status answer;
    const char* buy_price;
    const char* amount;  // of the record; empty: none sent
    const char* warning;
  };
  const Case cases[] = {
      {"no service", false, {}, "0.01", "", "Balance service not available - skipping balance credit"},
      {"refused", true, runtime::Status::failure("disk full"), "0.01", "99595000",
       "Failed to credit sell proceeds to balance: disk full"},
      {"no buy price: no value", true, {}, "0.0", "0", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "F" + std::to_string(++n);
    insert(id, {{"amount_sol", "0.1"}, {"buy_price", c.buy_price}});
    std::shared_ptr<events::close_test::FeeRecorder> fees;
    if (c.service) {
      fees = publish_fee_recorder(c.answer);
    } else {
      publish_app();
    }
    log_.clear();
    const runtime::Result<std::uint64_t> closed = close(id, 0.01);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(column(id, "status"), "'closed'");
    if (c.warning) EXPECT_TRUE(log_.contains(c.warning));
    if (fees) {
      ASSERT_EQ(fees->seen().size(), 1u);
      EXPECT_EQ(fees->seen()[0].amount_lamports, c.amount);
    }
  }
}

// Each refusal must come before the sale and before the write, so the stored values, the request
// count and the event list are checked once after the loop, over the cases together. A price is
// given by default, so no refusal here comes from the price rule.
TEST_F(CloseTradeByIdTest, RefusalsWriteNothingSellNothingAndSendNoEvent) {
  insert("closed", {{"status", "'closed'"}, {"sell_price", "0.5"}, {"close_date", "5"}});
  insert("real", {{"mint", "'" + quorvel::commands::test::mint(0x61) + "'"}, {"mode", "'real'"},
                  {"remaining_token_amount", "5.0"}});
  struct Case {
    const char* name;
    std::string id;
    std::function<void()> arrange;
    std::string error;
  };
  // The unreadable configuration comes last: its table is gone.
  const Case cases[] = {
      {"no App", "real", [] { app_access::clear_global_app(); }, "App not initialized"},
      {"unknown id", "missing", [] {}, "Trade not found"},
      {"already closed", "closed", [] {},
       "Trade closed is not open or partial (status 'closed'); nothing was closed"},
      {"wallet locked", "real", [] { wallet::lock_wallet_keys(); }, "Wallet must be unlocked for real trades"},
      {"no trading configuration", "real",
       [this] { auto db = database::testing::raw_connection(db_path_); db.exec("DELETE FROM global_trading_config"); },
       "No trading config found"},
      {"trading configuration unreadable", "real",
       [this] {
         // A second connection changes the table behind the pool's back; the rename makes the read
         // itself fail, which is a different refusal from finding no row.
         auto db = database::testing::raw_connection(db_path_);
         db.exec("ALTER TABLE global_trading_config RENAME TO config_gone");
       },
       ""},
  };
  const std::string before = column("real", "status") + column("closed", "sell_price || close_date");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case arranged: the App is published, the wallet unlocked and the
    // configuration row written again, so each case meets a single broken precondition.
    publish_app();
    unlock_wallet();
    ASSERT_TRUE(runtime::block_on(pool_->save_global_trading_config(config::GlobalTradingConfig{})).ok());
    c.arrange();
    const runtime::Result<std::uint64_t> closed = close(c.id);
    ASSERT_FALSE(closed.ok());
    if (c.error.empty()) {
      EXPECT_THAT(closed.error(), ::testing::StartsWith("Failed to get trading config: "));
    } else {
      EXPECT_EQ(closed.error(), c.error);
    }
  }
  EXPECT_EQ(column("real", "status") + column("closed", "sell_price || close_date"), before);
  EXPECT_EQ(api_.request_count(), 0u);
  EXPECT_THAT(events_->sent(), IsEmpty());
  EXPECT_TRUE(log_.contains("❌ [CLOSE-TRADE-BY-ID] No wallet keys available - BLOCKING trade closure!"));
  EXPECT_TRUE(log_.contains("❌ [CLOSE-TRADE-BY-ID] No trading config found - BLOCKING trade closure!"));
}

// Selling first lets a refused sale stop the close: the trade then stays open and the wallet
// balance is not read again. An empty signature still counts as sold, because only its presence as
// text is judged. The 400 tokens held go out as 400000000000, that is times 10^9.
TEST_F(CloseTradeByIdTest, ARealTradeIsSoldInTheAmountItStillHoldsBeforeItIsClosed) {
  struct Case {
    const char* name;
    FakeResponse execute;
    std::string error;  // empty: sold and closed
  };
  const Case cases[] = {
      {"signature", FakeResponse::json({{"status", "Success"}, {"signature", "5sig"}}), ""},
      {"empty signature", FakeResponse::json({{"status", "Success"}, {"signature", ""}}), ""},
      {"exchange refused", FakeResponse::json({{"status", "Failed"}, {"error", "slippage"}}),
       "Real sell failed: slippage. Trade NOT closed to prevent data inconsistency. Your tokens are still in your "
       "wallet."},
  };
  std::uint8_t byte = 0x70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::string("R-") + c.name;
    insert_real(id, quorvel::commands::test::mint(++byte));
    api_.clear_requests();
    api_.answer(Route::Order, order());
    api_.answer(Route::Execute, c.execute);
    const std::size_t refreshes = refresh_events().size();
    const runtime::Result<std::uint64_t> closed = close(id, 0.02);
    EXPECT_THAT(sold_amounts(), ElementsAre("400000000000")) << "the 400 held, not the 1000 bought";
    if (c.error.empty()) {
      ASSERT_TRUE(closed.ok()) << closed.error();
      EXPECT_EQ(column(id, "status"), "'closed'");
      EXPECT_EQ(refresh_events().size(), refreshes + 1) << "the wallet balance read again";
    } else {
      ASSERT_FALSE(closed.ok());
      EXPECT_EQ(closed.error(), c.error);
      EXPECT_EQ(column(id, "status"), "'open'");
      EXPECT_EQ(refresh_events().size(), refreshes);
    }
  }
  EXPECT_TRUE(log_.contains("🚀 [CLOSE-TRADE-BY-ID] REAL MODE - Executing sell through PumpAPI for trade R-signature"));
  EXPECT_TRUE(log_.contains("✅ [CLOSE-TRADE-BY-ID] Jupiter Ultra sell successful: 5sig"));
  EXPECT_TRUE(log_.contains("❌ [CLOSE-TRADE-BY-ID] Jupiter Ultra sell FAILED: slippage - BLOCKING trade closure!"));
}

// Neither row qualifies for a sale: the first holds 0 tokens by both columns, and the mode of the
// second is compared case-sensitively, so REAL is handled like a simulation. The wallet is locked
// to show that keys are demanded only on the path that sells.
TEST_F(CloseTradeByIdTest, ARealTradeWithNoAmountOrInUpperCaseClosesWithoutASale) {
  insert("empty", {{"mode", "'real'"}, {"original_token_amount", "0.0"}, {"remaining_token_amount", "0.0"}});
  insert("upper", {{"mode", "'REAL'"}, {"remaining_token_amount", "5.0"}});
  wallet::lock_wallet_keys();
  for (const char* id : {"empty", "upper"}) {
    SCOPED_TRACE(id);
    const runtime::Result<std::uint64_t> closed = close(id);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(column(id, "status"), "'closed'");
  }
  EXPECT_EQ(api_.request_count(), 0u);
  EXPECT_TRUE(log_.contains("🎭 [CLOSE-TRADE-BY-ID] SIMULATION MODE - No real sell execution for trade upper"));
}

// The tokens are already sold when the balance is read, so a failure there must not stop the
// close; a trade left open would be offered for sale a second time.
TEST_F(CloseTradeByIdTest, AFailedBalanceRefreshAfterTheSaleIsOnlyWarned) {
  write_settings("");
  insert_real("R1", quorvel::commands::test::mint(0x7a));
  answer_sale("5sig");
  const runtime::Result<std::uint64_t> closed = close("R1");
  ASSERT_TRUE(closed.ok()) << closed.error();
  EXPECT_EQ(column("R1", "status"), "'closed'");
  EXPECT_TRUE(log_.contains("⚠️ [CLOSE-TRADE-BY-ID] Failed to update balance after sell: Failed to fetch RPC balance:"));
}

TEST_F(CloseTradeByIdTest, TheFrontEndHearsOfTheClose) {
  insert("T1", {{"mint", "'M1'"}});
  ASSERT_TRUE(close("T1").ok());
  const auto forced = payloads(*events_, "force-refresh-trades");
  // Other force-refresh-trades events can lack an action, so the command's own one is found by
  // that key and not by position.
  const auto manual = std::find_if(forced.begin(), forced.end(), [](const json& p) { return p.contains("action"); });
  ASSERT_NE(manual, forced.end());
  EXPECT_EQ((*manual)["action"], "manual_close");
  EXPECT_EQ((*manual)["trade_id"], "T1");
  const auto changed = payloads(*events_, "trade_state_changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]["mint"], "unknown");
  EXPECT_EQ(changed[0]["trade_id"], "T1");
  EXPECT_TRUE(changed[0]["pnl"].is_null());
  EXPECT_EQ(payloads(*events_, "trade-closure-update").size(), 1u);
  ASSERT_TRUE(quorvel::testing::eventually([&] { return !payloads(*events_, "cache-trade-closed").empty(); }));
  for (const auto& sent : events_->sent()) {
    if (sent.event != "cache-trade-closed") continue;
    // The raw text is compared because parsing would lose the order of the keys, which is
    // closed_trade, timestamp, trade_id.
    EXPECT_THAT(sent.text, ::testing::StartsWith(R"({"closed_trade":{"id":"T1",)"));
    EXPECT_THAT(sent.text, ::testing::MatchesRegex(R"(.*\},"timestamp":[0-9]+,"trade_id":"T1"\})"));
  }
  ASSERT_TRUE(quorvel::testing::eventually([&] { return payloads(*events_, "closed-trade").size() >= 2; }))
      << "the command's and the pool's";
}

TEST_F(CloseTradeByIdTest, WithoutAnApplicationHandleTheCountIsTheSameAndNothingIsSent) {
  events::set_event_emitter(nullptr);
  insert("T1", {});
  const runtime::Result<std::uint64_t> closed = close("T1");
  ASSERT_TRUE(closed.ok()) << closed.error();
  EXPECT_EQ(*closed, 1u);
  EXPECT_EQ(column("T1", "status"), "'closed'");
  EXPECT_THAT(events_->sent(), IsEmpty());
}

TEST_F(CloseTradeByIdTest, ASecondCloseOfTheSameTradeIsRefusedWhileTheFirstRuns) {
  insert("T1", {});
  // The claim lasts as long as this variable, so it must stay in scope until the refused close has
  // returned. It is keyed by the trade id, the same key the close asks for.
  runtime::Result<swap::CloseClaim> running = swap::CloseClaim::acquire({"T1"});
  ASSERT_TRUE(running.ok());
  const runtime::Result<std::uint64_t> refused = close("T1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "A close is already running for T1");
  EXPECT_EQ(column("T1", "status"), "'open'");
}

// An error from the pool's close does not tell whether the row was written. A closed write channel
// or an unanswered operation leaves the trade open here, but with only the read channel gone the
// write succeeds and the read-back fails, so the error comes with a closed trade. That step closes
// T1 and therefore has to be last.
TEST_F(CloseTradeByIdTest, ThePoolsCloseAnswersWhereItsWriteOrItsReadBackFails) {
  insert("T1", {});
  const database::DatabasePool::Sender gone_tx = database::testing::closed_sender();
  database::testing::HeldOperations held;

  const database::DatabasePool no_writer(gone_tx, pool_->read_tx());
  EXPECT_EQ(run(no_writer.close_trade_by_id("T1", 0.5, 1)).error(), "Database pool disconnected");
  const database::DatabasePool dropping(held.sender(), pool_->read_tx());
  // Spawned, because the close waits for an answer while this thread takes the operation from the
  // channel. Leaving the block below drops that operation unanswered, which ends the wait with an
  // error.
  auto dropped = runtime::spawn(dropping.close_trade_by_id("T1", 0.5, 1));
  { const auto unanswered = held.take(); }
  EXPECT_EQ(runtime::block_on(dropped.join())->error(), "CloseTradeById response dropped");
  EXPECT_EQ(column("T1", "status"), "'open'");

  EXPECT_EQ(run(pool_->close_trade_by_id("missing", 0.5, 1)).error(), "Close trade failed: Query returned no rows");
  const database::DatabasePool no_reader(pool_->write_tx(), gone_tx);
  EXPECT_EQ(run(no_reader.close_trade_by_id("T1", 0.5, 1)).error(), "Database pool disconnected");
  EXPECT_EQ(column("T1", "status"), "'closed'") << "the close stands";
}

// A claim is all or nothing and belongs to one object at a time. The request for c and b fails on
// b and must give c back, or a refused close would block an unrelated one.
TEST(CloseClaimTest, ClaimsAllKeysOrNoneAndReleasesThemWhenDropped) {
  {
    runtime::Result<swap::CloseClaim> first = swap::CloseClaim::acquire({"a", "b"});
    ASSERT_TRUE(first.ok());
    const runtime::Result<swap::CloseClaim> overlapping = swap::CloseClaim::acquire({"c", "b"});
    ASSERT_FALSE(overlapping.ok());
    EXPECT_EQ(overlapping.error(), "A close is already running for b");
    EXPECT_TRUE(swap::CloseClaim::acquire({"c"}).ok()) << "c was not kept by the refused claim";
    // The move hands the keys over, and both objects end with this block. The claim after it shows
    // that they were released, and that a key named twice in one request does not collide with
    // itself.
    runtime::Result<swap::CloseClaim> moved = std::move(first);
  }
  EXPECT_TRUE(swap::CloseClaim::acquire({"a", "b", "a"}).ok()) << "released by the moved-to claim";
}

// The remaining amount is used when it is a positive number; NaN, 0 and negative values fall back
// to the original amount, and if that is unusable too the result is 0. So 1000/-5 sells 1000 and
// NaN/NaN sells nothing. A sale also needs the mode to be exactly "real": for REAL the amount is
// still 400, but no sale is asked for.
TEST(CloseSaleTest, TheAmountSoldIsWhatRemainsAndASaleNeedsARealTradeHoldingTokens) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* mode;
    double original;
    double remaining;
    double sold;
    bool needs_sale;
  };
  const Case cases[] = {
      {"real", 1000.0, 400.0, 400.0, true}, {"real", 1000.0, nan, 1000.0, true}, {"real", nan, 400.0, 400.0, true},
      // A remaining 0 is the column's default: it is read as unknown.
      {"real", 1000.0, 0.0, 1000.0, true},  {"real", 0.0, 0.0, 0.0, false},      {"real", nan, nan, 0.0, false},
      {"real", 1000.0, -5.0, 1000.0, true}, {"REAL", 1000.0, 400.0, 400.0, false}, {"simulation", 1.0, 1.0, 1.0, false},
  };
  for (const Case& c : cases) {
    records::TradeRecord trade;
    trade.mode = c.mode;
    trade.original_token_amount = c.original;
    trade.remaining_token_amount = c.remaining;
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.original) + "/" + std::to_string(c.remaining));
    EXPECT_EQ(held_token_amount(trade), c.sold);
    EXPECT_EQ(needs_real_sale(trade), c.needs_sale);
  }
}

// The signature must be JSON text, even if empty; null, a number or a missing key is treated as a
// failed sale. A sale that already failed keeps its own error text between the fixed opening and
// the tail about the tokens.
TEST(CloseSaleTest, ASaleCountsOnlyWithATextualSignature) {
  const std::string refused_tail =
      ". Trade NOT closed to prevent data inconsistency. Your tokens are still in your wallet.";
  struct Case {
    const char* name;
    runtime::Result<json> sold;
    std::string error;  // empty: the sale counts
  };
  const Case cases[] = {
      {"signature", json{{"signature", "5sig"}}, ""},
      {"empty signature", json{{"signature", ""}}, ""},
      {"null signature", json{{"signature", nullptr}}, "Real sell failed: No transaction signature" + refused_tail},
      {"numeric signature", json{{"signature", 5}}, "Real sell failed: No transaction signature" + refused_tail},
      {"no signature", json::object(), "Real sell failed: No transaction signature" + refused_tail},
      {"sale failed", runtime::Result<json>::failure("Jupiter Ultra API error: down"),
       "Real sell failed: Jupiter Ultra API error: down" + refused_tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const runtime::Status judged = judge_sale("CLOSE-TRADE", c.sold);
    EXPECT_EQ(judged.ok() ? "" : judged.error(), c.error);
  }
}

}  // namespace
}  // namespace quorvel::trades
