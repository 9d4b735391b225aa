// Opening a manual trade: the mode and id, the input and limit checks, the
// balance reservation and what a refusal leaves behind, the stored record
// and the front end's events; then the real buy through the swap API fake.
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "database/token_metadata.hpp"
#include "solana/lamports.hpp"
#include "support/chain_transaction.hpp"
#include "trades/open_manual_fixture.hpp"

namespace quorvel::commands {
namespace {

using namespace std::chrono_literals;
using trades::open_test::json;
using trades::open_test::radar_trade;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Route = events::close_test::Route;
using quorvel::commands::test::FakeResponse;

// Keeps the order of sending, so a match with ElementsAre checks the sequence of the events as
// well as their names.
std::vector<std::string> names_of(const std::vector<quorvel::testing::RecordingEmitter::Sent>& sent) {
  std::vector<std::string> names;
  for (const auto& s : sent) names.push_back(s.event);
  return names;
}

// Leaves the base fixture's configuration as it is, which opens in simulation mode; the tests
// below change single limits where they need to.
class OpenManualTradeTest : public trades::open_test::OpenManualTest {};

// Follows one simulated open through its traces: the log, the trade row, the balance lock, the fee
// rows and the events. The answer itself is only null, so these side effects are the real result.
TEST_F(OpenManualTradeTest, ASimulatedOpenIsReservedStoredAnnouncedAndAnswersNull) {
  ASSERT_TRUE(runtime::block_on(pool_->set_active_strategy("momentum")).ok());
  records::TradeRecord trade = radar_trade("MintA_1");
  trade.mode = "real";  // the front end's mode does not count
  // Without a URL of its own the row takes the trade's image, which is why a.png is expected in
  // the token_image_url column below.
  trade.token_image_url.reset();
  const runtime::Result<json> opened = open(trade);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(opened->is_null());

  // The match is on the whole list, so an extra or reordered debug line fails too. The first line
  // still shows the id and mode as they came in, before the configuration replaces them.
  EXPECT_THAT(debug_lines(), ElementsAre("🚨 [OPEN-MANUAL-TRADE-DEBUG] Called with trade ID: MintA_1, mode: real",
                                         "🚨 [OPEN-MANUAL-TRADE-DEBUG] Config trading_mode: simulation, is_real_mode: false",
                                         "🚨 [OPEN-MANUAL-TRADE-DEBUG] Changed trade ID to: sim-MintA_1"));
  EXPECT_TRUE(log_.contains("✅ [OPEN-MANUAL-TRADE] Trade mode set to: simulation (from config: simulation)"));
  EXPECT_TRUE(log_.contains("🎭 [MANUAL-TRADE-SIM] SIMULATION MODE - No blockchain transaction"));
  EXPECT_TRUE(log_.contains("🔍 [MANUAL-TRADE-DEBUG] Before DB insert - autoSellForbidden: false"));
  // In SQL, joining with || gives NULL as soon as one column is NULL, so a single unset field
  // fails the whole comparison. The expected text carries single quotes because value() returns it
  // as an SQL literal.
  EXPECT_EQ(value("SELECT status || '|' || mode || '|' || take_profit_mode || '|' || original_token_amount || '|' || "
                  "total_fees_sol || '|' || token_image_url FROM trades WHERE id = 'sim-MintA_1'"),
            "'open|simulation|partial_steps|100000.0|0.000555|https://img.example/a.png'");
  const auto stored = runtime::block_on(pool_->get_trade_by_id("sim-MintA_1"));
  ASSERT_TRUE(stored.ok() && stored->has_value());
  EXPECT_EQ((*stored)->steps.size(), 4u) << "the default configuration's steps";

  // 0.1 SOL and the simulated estimate of 405,000 lamports stay locked; the
  // three fee rows are written.
  EXPECT_EQ(value("SELECT amount_lamports || '|' || trade_id FROM balance_locks"),
            "'" + std::to_string(solana::sol_to_lamports(0.1 + 0.000405)) + "|sim-MintA_1'");
  // The inner query sorts the rows so that the joined text has a fixed order. The three amounts
  // add up to the estimate in the lock: 250,000 + 5,000 + 150,000 = 405,000 lamports.
  EXPECT_EQ(value("SELECT group_concat(fee_type || '=' || amount_lamports) FROM "
                  "(SELECT * FROM fees_log WHERE trade_id = 'sim-MintA_1' ORDER BY fee_type)"),
            "'Exchange=250000,Network=5000,Slippage=150000'");

  // The order counts: the trade is announced before the statistics, and the request to reload the
  // list comes last.
  EXPECT_THAT(names_of(events_->sent()), ElementsAre("new-trade", "trades-stats-update", "force-refresh-trades"));
  const json announced = payloads("new-trade").at(0);
  EXPECT_EQ(announced["id"], "sim-MintA_1");
  EXPECT_EQ(announced["token_image_url"], "https://img.example/a.png");
  const json refresh = payloads("force-refresh-trades").at(0);
  EXPECT_EQ(refresh["action"], "manual_buy");
  EXPECT_EQ(refresh["trade_id"], "sim-MintA_1");
  EXPECT_TRUE(refresh["timestamp"].is_number_integer());
  // This suite sets no trading system, and the open has to succeed all the same, with a warning in
  // place of a sell engine.
  EXPECT_TRUE(log_.contains("⚠️ [MANUAL-TRADE] Trading system not available"));
}

// Only the prefix of the current mode counts as present. An id starting with real- is an ordinary
// id in simulation and gets sim- in front of it.
TEST_F(OpenManualTradeTest, ASimulatedIdGetsItsPrefixOnce) {
  struct Case {
    const char* id;
    const char* stored_id;
  };
  const Case cases[] = {{"x1", "sim-x1"}, {"sim-x2", "sim-x2"}, {"real-x3", "sim-real-x3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Each case buys a mint of its own, because the trades of the earlier cases stay open and the
    // limit per token would refuse a second one.
    const runtime::Result<json> opened = open(radar_trade(c.id, std::string("Mint") + c.id));
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(count("trades WHERE id = '" + std::string(c.stored_id) + "' AND mode = 'simulation'"), "1");
    // The line about a changed id is written only when the id does change: x1 gives three debug
    // lines, sim-x2 gives two.
    EXPECT_EQ(debug_lines().size(), std::string(c.id) == c.stored_id ? 2u : 3u);
  }
}

// Each case spoils one field of an otherwise good trade, so the expected error can only come from
// that field.
TEST_F(OpenManualTradeTest, BadInputIsRefusedBeforeAnythingIsReservedOrStored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(records::TradeRecord&)> change;
    const char* error;
  };
  // NaN compares false with every number, so a check for amounts of zero or less would let it
  // through, and infinity is greater than zero. Both therefore need a case of their own.
  const Case cases[] = {
      {"closed", [](records::TradeRecord& t) { t.status = "closed"; }, "Invalid trade status: closed"},
      {"zero amount", [](records::TradeRecord& t) { t.amountSOL = 0.0; }, "Invalid trade amount: 0"},
      {"negative amount", [](records::TradeRecord& t) { t.amountSOL = -0.5; }, "Invalid trade amount: -0.5"},
      {"amount not a number", [=](records::TradeRecord& t) { t.amountSOL = nan; }, "Invalid trade amount: NaN"},
      {"zero price", [](records::TradeRecord& t) { t.buyPrice = 0.0; }, "Invalid buy price: 0"},
      {"infinite price", [=](records::TradeRecord& t) { t.buyPrice = inf; }, "Invalid buy price: inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records::TradeRecord trade = radar_trade("bad");
    c.change(trade);
    const runtime::Result<json> opened = open(trade);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), c.error);
  }
  // Checked once after the loop: a row or event left by any of the six cases would still be there.
  EXPECT_EQ(count("trades"), "0");
  EXPECT_EQ(count("balance_locks"), "0");
  EXPECT_THAT(events_->sent(), IsEmpty());
}

// Covers the two limits read before the balance is locked: the number of trades held and the SOL
// they put at risk.
TEST_F(OpenManualTradeTest, TheLimitsRefuseBeforeTheReservationAndAnEqualRiskPasses) {
  struct Case {
    const char* name;
    std::uint64_t max_concurrent;
    double max_at_risk;
    std::vector<double> open_amounts;
    double amount;
    const char* error;  // null: opens
  };
  // A maximum of 0 means that no trade may be opened, not that there is no limit. For the risk,
  // 1.5 + 0.6 = 2.1 is above 2 and refused, while 1.5 + 0.5 is exactly 2 and passes. These last
  // figures have exact binary values, so rounding cannot tip the comparison.
  const Case cases[] = {
      {"three of three", 3, 5.0, {0.1, 0.1, 0.1}, 0.1, "Max concurrent trades reached (3/3)"},
      {"no trade allowed", 0, 5.0, {}, 0.1, "Max concurrent trades reached (0/0)"},
      {"risk above the limit", 5, 2.0, {1.0, 0.5}, 0.6, "Max total SOL at risk exceeded (1.5 + 0.6 > 2)"},
      {"risk equal to the limit", 5, 2.0, {1.0, 0.5}, 0.5, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    {
      // Trades of the previous case would count towards this one's limits, and the lock and fee
      // tables must start empty for the zero counts below.
      auto db = database::testing::raw_connection(db_path_);
      db.exec("DELETE FROM trades; DELETE FROM balance_locks; DELETE FROM fees_log;");
    }
    configure([&](config::GlobalTradingConfig& g) {
      g.max_concurrent_trades = c.max_concurrent;
      g.max_total_sol_at_risk = c.max_at_risk;
      // Raised well above the rows used here, so that the limit per token cannot be the one that
      // refuses.
      g.max_trades_per_token = 10;
    });
    for (std::size_t i = 0; i < c.open_amounts.size(); ++i) {
      // The first row is partial and the others open. The case with three trades is refused at 3/3
      // only if a partly sold trade still counts as held.
      insert("held" + std::to_string(n) + "_" + std::to_string(i),
             {{"amount_sol", std::to_string(c.open_amounts[i])}, {"status", i == 0 ? "'partial'" : "'open'"}});
    }
    records::TradeRecord trade = radar_trade("lim" + std::to_string(n));
    trade.amountSOL = c.amount;
    const runtime::Result<json> opened = open(trade);
    if (!c.error) {
      EXPECT_TRUE(opened.ok()) << opened.error();
      // An open that succeeds keeps its reservation and its fee rows, so the checks for empty
      // tables apply to refusals only.
      continue;
    }
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), c.error);
    EXPECT_EQ(count("balance_locks"), "0");
    EXPECT_EQ(count("fees_log"), "0");
  }
}

// The row already there is closed, which shows that an id stays taken after its trade has ended.
TEST_F(OpenManualTradeTest, AStoredIdIsRefusedAndLeftAsItWas) {
  insert("sim-dup", {{"amount_sol", "0.3"}, {"status", "'closed'"}});
  // A snapshot of the row as one string. The new trade has another status and amount, so an
  // overwrite would show in the comparison.
  const std::string before = value("SELECT group_concat(id || status || amount_sol || mode) FROM trades");
  const runtime::Result<json> opened = open(radar_trade("dup"));
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Trade sim-dup already exists");
  EXPECT_EQ(value("SELECT group_concat(id || status || amount_sol || mode) FROM trades"), before);
  EXPECT_EQ(count("balance_locks"), "0");
}

// The two refusals come from different steps: the first from the lock itself, the second from the
// insert, when the lock is already held and has to be given back.
TEST_F(OpenManualTradeTest, ARefusalAfterTheLockReleasesItAndLeavesNoFeeRows) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    double amount;
    std::string error;
  };
  // The risk limit goes up to 100 so that 11 SOL gets as far as the lock. The fees are 0.4 % of 11
  // SOL plus 5,000 lamports, 0.044005 SOL in all, so 11.044005 SOL are required against the 10 SOL
  // available. In the second case the held row uses up the one trade allowed per token.
  const Case cases[] = {
      {"lock refused", [this] { configure([](auto& g) { g.max_total_sol_at_risk = 100.0; }); }, 11.0,
       "Insufficient balance or balance lock failed: Insufficient balance: available 10000000000 lamports, "
       "required " + std::to_string(solana::sol_to_lamports(11.0 + 0.044005)) + " lamports"},
      {"insert refused by the per-token limit",
       [this] { insert("held", {{"mint", "'MintA'"}, {"amount_sol", "0.1"}}); }, 0.1,
       "Insert trade with limit check failed: Max trades per token reached (1/1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    records::TradeRecord trade = radar_trade("after-lock");
    trade.amountSOL = c.amount;
    const runtime::Result<json> opened = open(trade);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), c.error);
    EXPECT_EQ(count("trades WHERE id = 'sim-after-lock'"), "0");
    EXPECT_EQ(count("balance_locks"), "0");
    EXPECT_EQ(count("fees_log"), "0");
    // An empty lock table is not enough: the wallet row must also show the full 10 SOL as
    // available again.
    EXPECT_EQ(value("SELECT available_lamports FROM wallet_balances WHERE wallet_id = 'default'"), "'10000000000'");
  }
}

// The first read falls back to the simulated defaults and the open goes on
// as far as the second read, whose failure ends it.
TEST_F(OpenManualTradeTest, AnUnreadableConfigurationOpensAsSimulatedUntilItIsReadAgain) {
  {
    // The inner scope closes this extra connection before the open begins to use the database.
    auto db = database::testing::raw_connection(db_path_);
    db.exec("ALTER TABLE global_trading_config RENAME TO config_gone");
  }
  const runtime::Result<json> opened = open(radar_trade("unread"));
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Get global trading config failed: no such table: global_trading_config");
  EXPECT_THAT(debug_lines(), ::testing::Contains(
                                 "🚨 [OPEN-MANUAL-TRADE-DEBUG] Config trading_mode: simulation, is_real_mode: false"));
  // The id has its simulated prefix by the time the second read fails, so the failure falls
  // between the renaming and the reservation.
  EXPECT_THAT(debug_lines(), ::testing::Contains("🚨 [OPEN-MANUAL-TRADE-DEBUG] Changed trade ID to: sim-unread"));
  EXPECT_EQ(count("trades"), "0");
  EXPECT_EQ(count("balance_locks"), "0");
}

// One at a time: the second open sees the first's trade.
TEST_F(OpenManualTradeTest, TwoOpensAtOnceDoNotBothPassALimitMeantForOne) {
  // Either trade of 0.1 SOL fits under 0.15 alone, but the two together make 0.2. Both would pass
  // if each summed the risk before the other had stored its row.
  configure([](config::GlobalTradingConfig& g) { g.max_total_sol_at_risk = 0.15; });
  wall_.advance(std::chrono::milliseconds(1));
  ::testing::internal::CaptureStdout();
  // Both are spawned before either is joined, so they are in flight together. The mints differ,
  // which leaves the risk limit as the only one that can refuse the second.
  auto first = runtime::spawn(trades::open_manual_trade(radar_trade("one", "MintA")));
  auto second = runtime::spawn(trades::open_manual_trade(radar_trade("two", "MintB")));
  const runtime::Result<json> a = runtime::block_on(first.join()).value();
  const runtime::Result<json> b = runtime::block_on(second.join()).value();
  (void)::testing::internal::GetCapturedStdout();
  // Compares two booleans, so it holds only if exactly one open succeeded. Which of them wins is
  // left open, and the next line picks the loser.
  ASSERT_NE(a.ok(), b.ok());
  EXPECT_EQ((a.ok() ? b : a).error(), "Max total SOL at risk exceeded (0.1 + 0.1 > 0.15)");
  EXPECT_EQ(count("trades WHERE status = 'open'"), "1");
}

// The fee rows are written after the trade is stored. A failure there gives back the reservation
// but does not undo the trade, and the caller still gets a success.
TEST_F(OpenManualTradeTest, AFailedFeeRecordReleasesTheLockAndTheOpenStands) {
  {
    auto db = database::testing::raw_connection(db_path_);
    db.exec("DROP TABLE fees_log");
  }
  const runtime::Result<json> opened = open(radar_trade("fees"));
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(count("trades WHERE id = 'sim-fees'"), "1");
  // Only the start of the message is compared, since the database's own error text follows it.
  EXPECT_TRUE(log_.contains("Failed to apply trade to balance: "));
  EXPECT_EQ(count("balance_locks"), "0");
}

// Takes away both helpers an open can do without. The trade must still be stored, with no
// reservation and no events.
TEST_F(OpenManualTradeTest, WithoutBalanceServiceOrApplicationHandleTheTradeStillOpens) {
  publish_app();  // an App without balance service
  // The fixture keeps its recorder, but nothing is published to it any longer, so the check for an
  // empty list below shows that no event took another way there.
  events::set_event_emitter(nullptr);
  records::TradeRecord trade = radar_trade("bare");
  trade.token_image_url = "https://img.example/own.png";
  // Three looks have two pauses between them, hence two steps of 50 ms.
  const runtime::Result<json> opened = open(trade, {50ms, 50ms});  // the service looked for three times
  ASSERT_TRUE(opened.ok()) << opened.error();
  // The image and the token's own URL are separate columns, and neither replaces the other when
  // both are given.
  EXPECT_EQ(value("SELECT image || '|' || token_image_url FROM trades WHERE id = 'sim-bare'"),
            "'https://img.example/a.png|https://img.example/own.png'");
  EXPECT_EQ(count("balance_locks"), "0");
  EXPECT_THAT(events_->sent(), IsEmpty());
  EXPECT_FALSE(log_.contains("Starting IndividualSellEngine"));
}

// The stored row and the event differ on purpose here: the row keeps own.png, while the event
// carries a.png under the same field name.
TEST_F(OpenManualTradeTest, NewTradeSendsTheImageWhereTheRowKeepsItsOwnUrl) {
  records::TradeRecord trade = radar_trade("img");
  trade.token_image_url = "https://img.example/own.png";
  ASSERT_TRUE(open(trade).ok());
  EXPECT_EQ(value("SELECT token_image_url FROM trades WHERE id = 'sim-img'"), "'https://img.example/own.png'");
  EXPECT_EQ(payloads("new-trade").at(0)["token_image_url"], "https://img.example/a.png");
}

// Real mode: the swap API fake answers the order and the execution, the
// RPC fake the balance (1.5 SOL).
class OpenManualRealTradeTest : public trades::open_test::OpenManualTest {
 protected:
  void SetUp() override {
    OpenManualTest::SetUp();
    if (HasFatalFailure()) return;
    // The capital letter is deliberate: the configured mode must be recognised whatever its case
    // and be stored as real in lower case. The last test of this class configures it in lower
    // case.
    configure([](config::GlobalTradingConfig& g) {
      g.trading_mode = "Real";
      g.execution_mode = "jito";
    });
  }
  // Amounts are given in base units and as text, the form the swap answer uses. That also lets a
  // test pass something that is not a number.
  void answer_buy(const char* lamports, const char* units) {
    api_.answer(Route::Order, order());
    api_.answer(Route::Execute, FakeResponse::json({{"status", "Success"},
                                                    {"signature", "5igReal"},
                                                    {"inputAmountResult", lamports},
                                                    {"outputAmountResult", units}}));
  }
  // Answers the token search for mint_ alone; the buy turns base units into tokens with these
  // decimals.
  void answer_decimals(int decimals) {
    api_.answer(Route::Search, FakeResponse::json(json::array({{{"address", mint_}, {"decimals", decimals}}})));
  }
  // A failed read is reported as a test failure and gives an empty result, the same as a trade
  // that is not there. Callers therefore assert on the value before using it.
  std::optional<records::TradeRecord> stored(const std::string& id) {
    const auto found = runtime::block_on(pool_->get_trade_by_id(id));
    EXPECT_TRUE(found.ok());
    return found.ok() ? *found : std::nullopt;
  }
  // The swap's own balance refresh waits 500 ms after a landed swap.
  static constexpr std::chrono::milliseconds kAfterSwap{500};

  // A well-formed address, because the swap refuses a mint that is not one, as the case with eight
  // characters shows.
  const std::string mint_ = quorvel::commands::test::mint(0x5c);
};

// 35,000,000,000 base units at 6 decimals are 35,000 tokens, and 0.1 SOL divided by 35,000 gives
// the price of about 0.00000286 SOL expected below. The reservation made beforehand is still the
// estimate and does not follow the executed amounts.
TEST_F(OpenManualRealTradeTest, ALandedBuyStoresTheExecutedPriceAndAnnouncesTheNewBalance) {
  answer_buy("100000000", "35000000000");
  answer_decimals(6);
  // The id comes in with the simulated prefix, which has no meaning in real mode: it is kept and
  // real- is put in front.
  const runtime::Result<json> opened = open(radar_trade("sim-r1", mint_), {kAfterSwap});
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_THAT(debug_lines(), ::testing::Contains("🚨 [OPEN-MANUAL-TRADE-DEBUG] Changed trade ID to: real-sim-r1"));
  EXPECT_TRUE(log_.contains("✅ [OPEN-MANUAL-TRADE] Trade mode set to: real (from config: Real)"));
  EXPECT_TRUE(log_.contains("🔑 [MANUAL-TRADE-REAL] Using jito execution mode"));
  EXPECT_TRUE(log_.contains("   Token: " + mint_.substr(0, 12)));
  // Together with the line above this fixes the cut at twelve characters, since a longer piece of
  // the mint would match both.
  EXPECT_FALSE(log_.contains("   Token: " + mint_.substr(0, 13)));

  const std::optional<records::TradeRecord> trade = stored("real-sim-r1");
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->mode, "real");
  EXPECT_EQ(trade->signature, "5igReal");
  EXPECT_EQ(trade->buyPrice, 2.8571428571428573e-06);
  EXPECT_EQ(trade->effective_buy_price, 2.8571428571428573e-06);
  // The trade comes in with an estimated token amount; the executed one replaces it in both the
  // original and the remaining amount, as nothing has been sold yet.
  EXPECT_EQ(trade->original_token_amount, 35000.0);
  EXPECT_EQ(trade->remaining_token_amount, 35000.0);
  EXPECT_EQ(trade->total_fees_sol, 0.000555) << "the estimate stays";
  EXPECT_TRUE(log_.contains("✅ [MANUAL-BUY] CORRECTED: original_token_amount = 35000 (from Jupiter, not estimate)"));
  // One lookup of the decimals has to be enough for the whole buy.
  EXPECT_EQ(api_.requests(Route::Search).size(), 1u);

  // The real estimate: 30 basis points and 10,000 lamports.
  EXPECT_EQ(value("SELECT amount_lamports FROM balance_locks"),
            "'" + std::to_string(solana::sol_to_lamports(0.1 + 0.00046)) + "'");
  EXPECT_TRUE(log_.contains("✅ [MANUAL-TRADE-REAL] RPC Balance refreshed: 1.5 SOL"));
  EXPECT_TRUE(log_.contains("✅ [MANUAL-TRADE-REAL] Initial balance updated in DB: 1.5 SOL"));
  // The balance read after the buy replaces the stored initial balance; 1.5 is what the RPC fake
  // answers.
  EXPECT_EQ(runtime::block_on(pool_->get_initial_balance()).value(), 1.5);
  const std::vector<json> balances = payloads("balance-updated");
  ASSERT_EQ(balances.size(), 1u);
  // The same figure is sent under two names, so a change to one of them must keep the other in
  // step.
  EXPECT_EQ(balances[0]["balance_sol"], 1.5);
  EXPECT_EQ(balances[0]["sol"], 1.5);
  EXPECT_EQ(balances[0]["mode"], "real");
  EXPECT_EQ(balances[0]["source"], "rpc_after_manual_buy");
  EXPECT_EQ(payloads("new-trade").at(0)["buyPrice"], 2.8571428571428573e-06);
}

// The swap has landed in all three cases, so the trade must be stored with its signature even
// though the executed amounts cannot be used.
TEST_F(OpenManualRealTradeTest, ExecutionFiguresMissingOrZeroKeepTheInputPrice) {
  struct Case {
    const char* name;
    const char* units;
    std::vector<const char*> warnings;
    bool looks_up_decimals;
  };
  // Zero is a valid number, so the buy goes on to look up the decimals before it finds the figures
  // incomplete. Letters and a negative amount already fail in parsing, and no lookup follows.
  const Case cases[] = {
      {"zero received", "0",
       {"⚠️ [MANUAL-BUY] Jupiter execution data incomplete!", "   actual_tokens_received = 0",
        "   🔧 EMERGENCY FALLBACK: Using input price"},
       true},
      {"letters", "many", {"⚠️ [MANUAL-BUY] Failed to parse Jupiter execution amounts"}, false},
      {"negative", "-5", {"⚠️ [MANUAL-BUY] Failed to parse Jupiter execution amounts"}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "real-f" + std::to_string(++n);
    answer_buy("100000000", c.units);
    answer_decimals(6);
    // Requests and log lines pile up across cases, and the checks below count only those of the
    // current one.
    api_.clear_requests();
    log_.clear();
    {
      auto db = database::testing::raw_connection(db_path_);
      // All cases buy the same mint, so a trade left from the previous case would run into the
      // limit per token.
      db.exec("DELETE FROM trades; DELETE FROM balance_locks;");
    }
    ASSERT_TRUE(open(radar_trade(id, mint_), {kAfterSwap}).ok());
    for (const char* warning : c.warnings) EXPECT_TRUE(log_.contains(warning)) << warning;
    const std::optional<records::TradeRecord> trade = stored(id);
    ASSERT_TRUE(trade);
    EXPECT_EQ(trade->signature, "5igReal");
    // This is the price the trade came in with. The token amount stays at 0 instead of being
    // estimated from it.
    EXPECT_EQ(trade->buyPrice, 0.000001);
    EXPECT_EQ(trade->original_token_amount, 0.0);
    EXPECT_EQ(api_.requests(Route::Search).size(), c.looks_up_decimals ? 1u : 0u);
  }
}

// The execute answer was lost and the chain confirmed the swap: the trade
// holds what the swap moved of the wallet's balance (it held 100 tokens
// before), with the decimals the transaction gives, not the order's
// estimate.
TEST_F(OpenManualRealTradeTest, ALostExecuteAnswerOpensWithTheConfirmedTransactionsAmount) {
  api_.answer(Route::Order, order());
  // The order was answered and the execution was sent, but its reply never arrives. The buy then
  // has to find out from the chain whether the swap went through.
  api_.answer(Route::Execute, FakeResponse::dropped());
  rpc_.answer("getSignatureStatuses",
              quorvel::commands::test::RpcAnswer::result(
                  {{"context", {{"slot", 7}}},
                   {"value", json::array({{{"slot", 7}, {"err", nullptr}, {"confirmationStatus", "confirmed"}}})}}));
  rpc_.answer_with("getTransaction", [this](const fakes::RpcCall& call) {
    quorvel::testing::ChainTx swap;
    // The signature is taken from the request, so the transaction returned is the one the buy
    // asked about.
    swap.signature = call.params.at(0).get<std::string>();
    swap.keys = {quorvel::commands::test::mint(0x66), taker_};
    // Balances follow the order of the keys, so the second entry is the taker's: it falls from 2.0
    // to 1.9 SOL, which is the 0.1 SOL spent.
    swap.pre_balances = {1, 2'000'000'000};
    swap.post_balances = {1, 1'900'000'000};
    swap.pre_tokens = {{mint_, taker_, 100.0}};
    swap.post_tokens = {{mint_, taker_, 35'100.0}};
    return quorvel::commands::test::RpcAnswer::result(swap.to_json());
  });
  database::TokenMetadata row;
  row.mint = mint_;
  // Deliberately different from the 6 decimals of the transaction. The last check of this test
  // shows that the stored value is corrected to 6.
  row.decimals = 9;
  ASSERT_TRUE(runtime::block_on(pool_->insert_token_metadata(row)).ok());
  const runtime::Result<json> opened = open(radar_trade("lost", mint_), {kAfterSwap});
  ASSERT_TRUE(opened.ok()) << opened.error();
  const std::optional<records::TradeRecord> trade = stored("real-lost");
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->original_token_amount, 35000.0);
  // The price comes from what moved on the chain: 0.1 SOL for 35,100 - 100 = 35,000 tokens.
  EXPECT_EQ(trade->buyPrice, 0.1 / 35000.0);
  EXPECT_TRUE(api_.requests(Route::Search).empty()) << "the transaction gave the decimals";
  EXPECT_EQ(value("SELECT decimals FROM tokens_metadata WHERE mint = '" + mint_ + "'"), "6");
}

// A guess is never stored: a later sale would size its order from it.
TEST_F(OpenManualRealTradeTest, DecimalsNotAnsweredWithinTenSecondsAreTakenAsSixForTheBuyAndNotStored) {
  answer_buy("100000000", "35000000000");
  // The answer is due after 120 seconds, far beyond the wait of 10, so its 9 decimals never reach
  // this buy.
  api_.answer(Route::Search, FakeResponse::json(json::array({{{"address", mint_}, {"decimals", 9}}})).after(120s));
  database::TokenMetadata row;
  row.mint = mint_;
  row.decimals = 9;
  ASSERT_TRUE(runtime::block_on(pool_->insert_token_metadata(row)).ok());
  // The two steps are the balance refresh after the swap and then the full wait for the decimals.
  const runtime::Result<json> opened = open(radar_trade("slow", mint_), {kAfterSwap, 10s});
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(log_.contains("   ⏰ [MANUAL-BUY] Jupiter timeout (token not indexed yet) - using default 6"));
  // The default of 6 is at work here: with 9 decimals the same base units would be only 35 tokens.
  EXPECT_EQ(stored("real-slow")->original_token_amount, 35000.0);
  EXPECT_EQ(value("SELECT decimals FROM tokens_metadata WHERE mint = '" + mint_ + "'"), "9");
}

// The first three cases stop before an order is requested, the last one is refused by the swap API
// itself. In each of them the reservation must be gone afterwards.
TEST_F(OpenManualRealTradeTest, ABuyThatCannotGoAheadStoresNothingAndReleasesTheLock) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string mint;
    std::string error;
    bool swapped;
    std::string line = {};
  };
  // An empty error means that only the start of the message is compared. The short mint also
  // checks that the log prints it whole when there are fewer than twelve characters to cut.
  const Case cases[] = {
      {"wallet locked", [] { wallet::lock_wallet_keys(); }, mint_, "Wallet must be unlocked for real trades", false},
      {"per-token limit before the swap", [this] { insert("held", {{"mint", "'" + mint_ + "'"}}); }, mint_,
       "Max trades per token reached (1/1)", false},
      {"a mint of eight characters, no address", [] {}, "ShortMnt", "Jupiter Ultra error: Invalid mint address",
       false, "   Token: ShortMnt"},
      {"swap refused", [this] { api_.answer(Route::Order, FakeResponse::text("no route", 400)); }, mint_, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The held row of the second case has the same mint as the last one, which would otherwise
      // be refused by the limit and never reach the swap.
      auto db = database::testing::raw_connection(db_path_);
      db.exec("DELETE FROM trades; DELETE FROM balance_locks;");
    }
    // The first case locks the wallet, and the later ones need it open to get past that check.
    unlock_wallet();
    api_.clear_requests();
    log_.clear();
    c.arrange();
    const runtime::Result<json> opened = open(radar_trade("stop", c.mint));
    ASSERT_FALSE(opened.ok());
    if (c.error.empty()) {
      EXPECT_THAT(opened.error(), ::testing::StartsWith("Jupiter Ultra error: "));
    } else {
      EXPECT_EQ(opened.error(), c.error);
    }
    EXPECT_EQ(count("trades WHERE id = 'real-stop'"), "0");
    EXPECT_EQ(count("balance_locks"), "0");
    // An order request is the sign that the swap was reached, so the list is empty exactly where
    // swapped is false.
    EXPECT_EQ(api_.requests(Route::Order).empty(), !c.swapped);
    if (!c.line.empty()) EXPECT_TRUE(log_.contains(c.line));
  }
}

TEST_F(OpenManualRealTradeTest, APendingBuyOfTheBuyEngineHoldsItsPlaceBeforeTheSwap) {
  configure([](config::GlobalTradingConfig& g) {
    g.trading_mode = "real";
    g.max_concurrent_trades = 1;
  });
  // The other mint rules out the limit per token. The pending row alone fills the single place.
  insert("trade_pending", {{"mint", "'OtherMint'"}, {"status", "'pending'"}});
  // The swap would succeed if it were asked, so only the limit can stop this open.
  answer_buy("100000000", "35000000000");
  const runtime::Result<json> opened = open(radar_trade("race", mint_));
  ASSERT_FALSE(opened.ok());
  // The start of the message shows that the insert refused, not the earlier limit check, which
  // reports the same text without it. The insert therefore counts pending rows and runs before the
  // swap.
  EXPECT_EQ(opened.error(), "Insert trade with limit check failed: Max concurrent trades reached (1/1)");
  EXPECT_THAT(api_.requests(Route::Order), IsEmpty()) << "refused before the swap";
  EXPECT_EQ(count("trades WHERE id = 'real-race'"), "0");
  EXPECT_EQ(count("balance_locks"), "0");
}

}  // namespace
}  // namespace quorvel::commands
