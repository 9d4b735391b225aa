// The trade by hand that follows the stored mode: a buy opened as a manual
// trade, a sell that closes the mint's trades, and the refusals in the order
// they come.
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "open_manual_fixture.hpp"
#include "trades/smart_trading.hpp"
#include "trading/orders/real_trading_jupiter.hpp"

namespace quorvel::trades {
namespace {

using namespace std::chrono_literals;
using events::close_test::FakeResponse;
using events::close_test::Route;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A real swap's balance refresh waits 500 ms.
constexpr std::chrono::milliseconds kAfterSwap{500};

// Each test sets the stored mode, scripts the fake API's answers if the mode is real, runs one
// request through trade() and then reads the answer, the database, the log and the requests that
// were sent.
class SmartTradingTest : public trades::open_test::OpenManualTest {
 protected:
  // The price differs from the 0.000001 used by radar_trade, so a stored 2.0e-06 shows that it
  // came from this request.
  SmartTradeRequest request(const std::string& action) const {
    return {mint_, "TOK", "Token", 0.1, 0.000002, action};
  }
  // Runs the trade with standard output captured, moving the clock on by
  // each of `waits` once it is the earliest parked deadline.
  runtime::Result<json> trade(SmartTradeRequest request, std::vector<std::chrono::milliseconds> waits = {}) {
    wall_.advance(1ms);  // a balance lock is named after its millisecond
    ::testing::internal::CaptureStdout();
    auto handle = runtime::spawn(execute_trade_smart(std::move(request)));
    for (const auto wait : waits) {
      // The trade runs as a spawned task, so its timer may not be parked yet. Moving the clock
      // before that would start the wait from the later time, and the join below would not return.
      EXPECT_TRUE(quorvel::testing::eventually([&] { return clock_.next_deadline_in() == wait; }));
      clock_.advance(wait);
    }
    runtime::Result<runtime::Result<json>> out = runtime::block_on(handle.join());
    (void)::testing::internal::GetCapturedStdout();
    // The outer result belongs to the join and the inner one to the trade; callers see only the
    // inner one.
    return std::move(out).value();
  }
  void set_mode(const char* mode) {
    // configure starts from a default configuration, so this call also resets whatever an earlier
    // configure in the same test had changed.
    configure([mode](config::GlobalTradingConfig& g) { g.trading_mode = mode; });
  }
  // Uses a connection of its own beside the pool, which lets a test rename a table or delete the
  // stored row.
  void raw_exec(const std::string& sql) {
    auto db = database::testing::raw_connection(db_path_);
    db.exec(sql);
  }
  // The values are pasted in as SQL literals, hence the quotes around the texts and the token
  // amount passed as text. Remaining and original amounts are equal, so the trade looks as if
  // nothing had been sold yet.
  void insert_open(const std::string& id, const std::string& mode, const char* remaining_tokens) {
    insert(id, {{"mint", "'" + mint_ + "'"}, {"mode", "'" + mode + "'"}, {"remaining_token_amount", remaining_tokens},
                {"original_token_amount", remaining_tokens}});
  }

  const std::string mint_ = quorvel::commands::test::mint(0x6d);
};

TEST_F(SmartTradingTest, ASimulatedBuyOpensAManualTradeAtTheCurrentPrice) {
  // Under the default limit of one trade per token the second buy would be refused.
  configure([](config::GlobalTradingConfig& g) { g.max_trades_per_token = 2; });
  // Two buys, each with an id and a signature of its own.
  for (const char* buy : {"first", "second"}) {
    SCOPED_TRACE(buy);
    // trade() moves the wall clock on by 1 ms before it starts, so the id and the open date carry
    // the time one millisecond from now.
    const std::int64_t opened_at = runtime::WallClock::now_ms() + 1;
    const runtime::Result<json> answer = trade(request("buy"));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"message":"Simulation trade executed successfully","mode":"simulation","success":true})");
    const std::string row = value("SELECT id || '|' || signature || '|' || open_date || '|' || amount_sol || '|' || "
                                  "buy_price || '|' || mode || '|' || status FROM trades ORDER BY rowid DESC LIMIT 1");
    // The outer quotes belong to the quoted SQL value, and 2.0e-06 is how SQLite writes the
    // request's 0.000002. The digits after the time in the id and those of the signature vary, so
    // only their form is checked here; that they differ between the two buys is checked after the
    // loop.
    EXPECT_TRUE(std::regex_match(row, std::regex("'sim-" + std::to_string(opened_at) + R"(-\d+\|sim_\d+\|)" +
                                                 std::to_string(opened_at) + R"(\|0\.1\|2\.0e-06\|simulation\|open')")))
        << row;
  }
  EXPECT_EQ(value("SELECT count(DISTINCT id) || '|' || count(DISTINCT signature) FROM trades"), "'2|2'");
  EXPECT_EQ(payloads("new-trade").size(), 2u);
  EXPECT_TRUE(log_.contains("🚨🚨🚨 [SMART-TRADE-DEBUG] FUNCTION CALLED! Action: buy, Mint: " + mint_ + ", Amount: 0.1"));
  EXPECT_TRUE(log_.contains("🎯 [SMART-TRADE] BUY TOK (" + mint_ + ") - Amount: 0.1 SOL"));
  EXPECT_TRUE(log_.contains("🚨 [SMART-TRADE-DEBUG] Trading mode from config: 'simulation'"));
  EXPECT_TRUE(log_.contains("🎮 [SMART-TRADE] Using SIMULATION mode"));
  // A simulated buy must not reach the order endpoint.
  EXPECT_THAT(api_.requests(Route::Order), IsEmpty());
}

TEST_F(SmartTradingTest, ASellClosesTheMintsOpenTradesAtTheCurrentPrice) {
  insert_open("a", "simulation", "50000.0");
  insert_open("b", "simulation", "20000.0");
  // A trade of another mint, which the sell has to leave open.
  insert("other", {{"mint", "'Other'"}});
  const runtime::Result<json> answer = trade(request("sell"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->dump(),
            R"({"message":"Simulation sell executed successfully","mode":"simulation","success":true,"trades_closed":2})");
  // The closing price is the request's 0.000002, not a price fetched or stored earlier.
  EXPECT_EQ(column("a", "status || '|' || sell_price"), "'closed|2.0e-06'");
  EXPECT_EQ(column("b", "status"), "'closed'");
  EXPECT_EQ(column("other", "status"), "'open'");

  // Both trades are closed by now, so the same sell finds nothing and reports an error instead of
  // a success with zero trades.
  const runtime::Result<json> again = trade(request("sell"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "No open trades found for this mint");
}

TEST_F(SmartTradingTest, RefusalsComeInTheirOrder) {
  struct Case {
    const char* name;
    // Runs after the loop has restored a working state, so each case states only what it breaks.
    std::function<void()> setup;
    std::string action = "buy";
    bool private_key_sent = false;
    std::string error;
    // Tells the loop to give the configuration table its name back, without which set_mode would
    // fail in the next case.
    bool hides_config = false;
  };
  const std::string locked = "Real trading mode requires unlocked wallet. Please unlock your wallet first.";
  // Most rows break two things at once, and the error shows which check comes first. The order is:
  // private key sent, App present, configuration readable, mode known, wallet unlocked in real
  // mode, action valid. "Buy" with no App therefore reports the App, and "BUY" in real mode with a
  // locked wallet reports the wallet. Actions are case-sensitive, so "Buy", "BUY" and "Sell" are
  // all invalid.
  const Case cases[] = {
      {"a private key sent, no App", [] { app_access::clear_global_app(); }, "buy", true, trading::kKeyArgumentRefused},
      {"no App, invalid action", [] { app_access::clear_global_app(); }, "Buy", false, "App not initialized"},
      {"unreadable configuration",
       [this] { raw_exec("ALTER TABLE global_trading_config RENAME TO config_gone"); }, "Buy", false,
       "Failed to get trading configuration: Get global trading config failed: no such table: global_trading_config",
       true},
      {"mode Real", [this] { set_mode("Real"); }, "Buy", false, "Invalid trading mode: Real"},
      {"simulation, Buy", [] {}, "Buy", false, "Invalid action: Buy"},
      {"no stored configuration is simulation",
       [this] {
         raw_exec("DELETE FROM global_trading_config");
         // Locking the wallet as well shows that a missing row leads to simulation: real mode
         // would have stopped at the locked wallet before looking at the action.
         wallet::lock_wallet_keys();
       },
       "Buy", false, "Invalid action: Buy"},
      {"simulation, BUY", [] {}, "BUY", false, "Invalid action: BUY"},
      {"real, locked wallet, invalid action",
       [this] {
         set_mode("real");
         wallet::lock_wallet_keys();
       },
       "BUY", false, locked},
      {"real, only the public key cached",
       [this] {
         set_mode("real");
         wallet::lock_wallet_keys();
         // The public key alone does not count as an unlocked wallet, so the refusal is the same
         // as with an empty cache.
         wallet::cache_public_key(taker_);
       },
       "buy", false, locked},
      {"real, unlocked, Sell", [this] { set_mode("real"); }, "Sell", false, "Invalid action: Sell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    // Puts back the App, the mode and the keys that the case before may have taken away; setup has
    // to come after all three or its change would be undone.
    publish_with_service();
    set_mode("simulation");
    unlock_wallet();
    c.setup();
    SmartTradeRequest r = request(c.action);
    r.private_key_sent = c.private_key_sent;
    const runtime::Result<json> answer = trade(std::move(r));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    // The lookup is announced before it is made, so a locked wallet leaves the first line in the
    // log without the second.
    if (c.error == locked) {
      EXPECT_TRUE(log_.contains("🔑 [SMART-TRADE] Fetching keys from wallet cache"));
      EXPECT_FALSE(log_.contains("✅ [SMART-TRADE] Retrieved keys from wallet cache"));
    }
    // Matches "Buy" and "BUY" but not "Sell". The log writes the action in capitals, and the line
    // appears before the action is refused.
    if (c.error.starts_with("Invalid action: B")) {
      EXPECT_TRUE(log_.contains("🎯 [SMART-TRADE] BUY TOK (" + mint_ + ") - Amount: 0.1 SOL"));
    }
    if (c.error.starts_with("Invalid trading mode")) EXPECT_TRUE(log_.contains("❌ " + c.error));
    // A sent key is refused only after the two opening lines have been logged.
    if (c.private_key_sent) {
      EXPECT_TRUE(log_.contains("🚨🚨🚨 [SMART-TRADE-DEBUG] FUNCTION CALLED! Action: buy, Mint: " + mint_));
      EXPECT_TRUE(log_.contains("🎯 [SMART-TRADE] BUY TOK (" + mint_ + ") - Amount: 0.1 SOL"));
    }
    if (c.hides_config) raw_exec("ALTER TABLE config_gone RENAME TO global_trading_config");
  }
  // Checked once for all the cases together: no refusal may store a trade or send a request.
  EXPECT_EQ(count("trades"), "0");
  EXPECT_EQ(api_.request_count(), 0u);
}

// A real buy is a manual trade: checked, locked, stored and watched, with
// the spread check that the trade command skips; its answer is the swap's.
TEST_F(SmartTradingTest, ARealBuyOpensAWatchedTradeAfterItsSpreadCheck) {
  set_mode("real");
  answer_quote_then_order(order());
  // Amounts are in the smallest units. The input 100000000 is 0.1 SOL, and the output 2500000000
  // with the 6 decimals answered by the search is 2500 tokens, the amount expected in the row
  // below.
  api_.answer(Route::Execute, FakeResponse::json({{"status", "Success"},
                                                  {"signature", "5sig"},
                                                  {"inputAmountResult", "100000000"},
                                                  {"outputAmountResult", "2500000000"}}));
  api_.answer(Route::Search, FakeResponse::json(json::array({{{"address", mint_}, {"decimals", 6}}})));
  const std::int64_t opened_at = runtime::WallClock::now_ms() + 1;
  const runtime::Result<json> answer = trade(request("buy"), {kAfterSwap});
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The JSON object yields its keys in alphabetical order, so the list can be compared in
  // sequence. There is no message or mode here, unlike in the answer to a simulated buy.
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("details", "provider", "signature", "success"));
  EXPECT_EQ((*answer)["signature"], "5sig");
  EXPECT_EQ((*answer)["provider"], trading::kUltraProvider);
  EXPECT_EQ(api_.requests(Route::Order).size(), 2u) << "the spread check's quote, then the order";
  EXPECT_TRUE(log_.contains("🔑 [SMART-TRADE] Fetching keys from wallet cache"));
  EXPECT_TRUE(log_.contains("✅ [SMART-TRADE] Retrieved keys from wallet cache"));
  EXPECT_TRUE(log_.contains("🛡️ [REAL-BUY-JUPITER] Running spread check before execution..."));

  const std::string row = value("SELECT id || '|' || signature || '|' || mode || '|' || status || '|' || "
                                "original_token_amount || '|' || remaining_token_amount FROM trades");
  // The signature is the one from the execute answer and the token amounts are what the swap
  // delivered. Dividing 0.1 SOL by the request's price would have given 50000 instead.
  EXPECT_TRUE(std::regex_match(row, std::regex("'real-" + std::to_string(opened_at) +
                                               R"(-\d+\|5sig\|real\|open\|2500\.0\|2500\.0')")))
      << row;
  // The lock is still there after the buy has succeeded.
  EXPECT_EQ(count("balance_locks"), "1");
  EXPECT_EQ(payloads("new-trade").size(), 1u);
  EXPECT_TRUE(log_.contains("🚀 [MANUAL-TRADE] Starting IndividualSellEngine for trade real-"));

  // The per-token limit (1) refuses the next buy before any order.
  api_.clear_requests();
  // No waits are passed, because the refusal comes before any swap that would park a timer.
  const runtime::Result<json> again = trade(request("buy"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Max trades per token reached (1/1)");
  EXPECT_THAT(api_.requests(Route::Order), IsEmpty());
  EXPECT_EQ(count("trades"), "1");
  EXPECT_EQ(count("balance_locks"), "1");
}

TEST_F(SmartTradingTest, ARealBuyRefusedByItsSpreadCheckLeavesNothingBehind) {
  set_mode("real");
  // With no fee, the reported spread is twice the price impact: 2 * 6.1728 = 12.3456, printed as
  // 12.35%.
  answer_quote_then_order(order({{"priceImpact", 6.1728}, {"feeBps", 0}}));
  // An execute would succeed if it were sent, so the empty request list below shows that the check
  // stopped the buy and not a missing answer.
  answer_execute_success("5sig");
  const runtime::Result<json> answer = trade(request("buy"));
  ASSERT_FALSE(answer.ok());
  EXPECT_THAT(answer.error(), ::testing::StartsWith("Jupiter Ultra error: 🚫 TRADE BLOCKED: Spread (12.35%)"));
  EXPECT_EQ(api_.requests(Route::Order).size(), 1u) << "the quote only";
  EXPECT_THAT(api_.requests(Route::Execute), IsEmpty());
  // Neither the trade nor its balance lock may outlive the refusal, or they would count against
  // later buys.
  EXPECT_EQ(count("trades"), "0");
  EXPECT_EQ(count("balance_locks"), "0");
}

TEST_F(SmartTradingTest, ARealSellSellsWhatEachTradeHoldsAndClosesIt) {
  set_mode("real");
  insert_open("r1", "real", "400.0");
  insert_open("r2", "real", "7.0");
  answer_sale("6sig");
  // One wait per trade: the sales run one after the other, and each parks its own 500 ms refresh.
  const runtime::Result<json> answer = trade(request("sell"), {kAfterSwap, kAfterSwap});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"message":"Real sell executed successfully","mode":"real","success":true,"trades_closed":2})");
  // The amounts sent have nine decimals, so 400 tokens become 400000000000 and 7 become
  // 7000000000. Each trade sells its own remaining amount, and the order of the two is left open.
  EXPECT_THAT(sold_amounts(), ::testing::UnorderedElementsAre("400000000000", "7000000000"));
  EXPECT_EQ(column("r1", "status") + column("r2", "status"), "'closed''closed'");
  EXPECT_FALSE(log_.contains("dummy_trade_id"));
}

}  // namespace
}  // namespace quorvel::trades
