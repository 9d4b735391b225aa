/*
 * Runs execute_buy in real mode against a scripted swap, a fake swap API that answers token
 * decimals and the test database, then checks the trade row left behind. The row is written as
 * pending before the swap and opened afterwards, priced from the execution's amounts, the
 * confirmed transaction, the order's estimate or, failing these, the cache price. A swap that
 * spent nothing gives up its row, while one that landed or may still land keeps its signature in
 * an open or unsettled row. Trade ids come from the calendar, so a test finds a row by the current
 * id only while the calendar stands where it stood when the buy began.
 */
#include "trading/orders/real_buy.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "config/config.hpp"
#include "config/data_dir.hpp"
#include "config/data_files.hpp"
#include "config/env_store.hpp"
#include "fakes/json_rpc_provider.hpp"
#include "fakes/swap_api.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "solana/pubkey.hpp"
#include "support/chain_transaction.hpp"
#include "support/log_order.hpp"
#include "support/text_lines.hpp"
#include "swap/exact_pnl.hpp"
#include "trading/buy/buy_cooldown.hpp"
#include "trading/buy_engine_fixture.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading::testing {
namespace {

using fakes::FakeResponse;
using fakes::SwapApi;
using nlohmann::json;
using quorvel::testing::event_names;
using quorvel::testing::lines_of;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr const char* kBuyWallet = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";
// The id a buy gives its trade now: the calendar only moves when a test
// moves it.
std::string current_trade_id() { return "trade_" + std::to_string(runtime::synced_now_ms()); }

// A mint that is an account address, so that its decimals are looked up.
std::string account_mint(std::uint8_t byte) {
  solana::Pubkey key{};
  key.fill(byte);
  return solana::to_base58(key);
}

// The amounts sit under details.execution, next to the signature that marks the swap as sent.
json execution_answer(json execution) {
  return {{"signature", "5igSig"}, {"status", "Success"}, {"details", {{"execution", std::move(execution)}}}};
}

// Both amounts are strings in the smallest unit: "100000000" lamports are 0.1 SOL, and
// "5000000000" units are 5000 tokens at 6 decimals.
json amounts(const char* lamports, const char* units) {
  return {{"inputAmountResult", lamports}, {"outputAmountResult", units}};
}

// Stands in for the real swap: answers what the test scripted and sees what
// the database holds of the trade while it runs.
class ScriptedRealBuy final : public RealBuyCommand {
 public:
  explicit ScriptedRealBuy(std::shared_ptr<const database::DatabasePool> pool) : pool_(std::move(pool)) {}

  runtime::Task<runtime::Result<json>> execute_real_buy_trade(std::string mint, std::string, std::string, double amount_sol,
                                                     double, bool skip_spread_check) override {
    // Looked up by the id the calendar gives now, which is the buy's own id as long as no test
    // moves the calendar during the swap.
    const runtime::Result<std::optional<records::TradeRecord>> held = co_await pool_->get_trade_by_id(current_trade_id());
    // Deleted after the look-up, so the recorded status still shows the row that was there when
    // the swap began.
    if (delete_during_swap_) (void)co_await pool_->delete_trade(current_trade_id());
    // Taken only after the last co_await, so the mutex is not held across a suspension.
    std::lock_guard lock(mutex_);
    calls_.push_back({mint, amount_sol, skip_spread_check,
                      held.ok() && held->has_value() ? (*held)->status : std::string("none")});
    co_return answer_;
  }

  struct Call {
    std::string mint;
    double amount_sol = 0.0;
    bool skip_spread_check = true;
    std::string status_during_swap;
  };

  void answer(runtime::Result<json> answer) { answer_ = std::move(answer); }
  void delete_during_swap() { delete_during_swap_ = true; }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::shared_ptr<const database::DatabasePool> pool_;
  mutable std::mutex mutex_;
  runtime::Result<json> answer_ = json::object();
  bool delete_during_swap_ = false;
  std::vector<Call> calls_;
};

// A real-mode buy with the wallet unlocked, the swap behind a script and the
// decimals look-up against the swap API fake.
class RealBuyTest : public BuyEngineTest {
 protected:
  void SetUp() override {
    BuyEngineTest::SetUp();
    if (HasFatalFailure()) return;
    config::GlobalTradingConfig config = three_step_config();
    config.trading_mode = "real";
    // Replaces the configuration the base set-up stored; apart from the mode it is the same one,
    // buying 1 SOL.
    store_config(config);
    ASSERT_TRUE(config::EnvStore::set(config::kUltraUrlSetting, api_.ultra_url()).ok());
    swap_ = std::make_shared<ScriptedRealBuy>(pool_);
    set_real_buy_command(swap_);
    // The base set-up locks the wallet, so the keys have to be cached after it.
    wallet::cache_public_key(kBuyWallet);
    wallet::cache_private_key("wallet-secret");
  }
  void TearDown() override {
    // Cleared before the base tears down, so the published command does not outlive the test's use
    // of the pool it holds.
    set_real_buy_command(nullptr);
    config::EnvStore::remove(config::kUltraUrlSetting);
    BuyEngineTest::TearDown();
  }
  void answer_decimals(const std::string& mint, int decimals) {
    // The entry names the mint under "address"; the swap fee test answers with "id" instead, and
    // both are understood.
    api_.answer(SwapApi::Route::Search,
                FakeResponse::json(json::array({{{"address", mint}, {"decimals", decimals}, {"symbol", "T"}}})));
  }
  records::TokenData real_token(double price = 0.0004) const {
    records::TokenData t = token(mint_);
    t.current_price = price;
    return t;
  }
  // The default id is worked out at each call, so after the calendar has moved it names another
  // trade; a test that moves time passes the id it kept.
  std::optional<records::TradeRecord> stored(const std::string& id = current_trade_id()) const {
    const auto found = runtime::block_on(pool_->get_trade_by_id(id));
    EXPECT_TRUE(found.ok()) << found.error();
    return found.ok() ? *found : std::nullopt;
  }

  const std::string mint_ = account_mint(0x11);
  SwapApi api_;
  std::shared_ptr<ScriptedRealBuy> swap_;
};

TEST_F(RealBuyTest, ALandedSwapOpensTheTradeHeldPendingWithItsExecutionFigures) {
  // Traced: 100000000 / 1e9 = 0.1 SOL spent and 5000000000 / 10^6 = 5000 tokens received, so the
  // price is 0.1 / 5000 = 0.00002 SOL, far from the cache price of 0.0004.
  const json answer = execution_answer(amounts("100000000", "5000000000"));
  swap_->answer(answer);
  answer_decimals(mint_, 6);

  const auto [bought, printed] = buy(inputs(real_token()));
  ASSERT_TRUE(bought.ok()) << bought.error();

  const std::vector<ScriptedRealBuy::Call> calls = swap_->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mint, mint_);
  // The swap is asked for the configured 1 SOL although the execution reports 0.1 spent. Pricing
  // from the amount asked would give 1 / 5000 = 0.0002 and fail the checks on the row.
  EXPECT_EQ(calls[0].amount_sol, 1.0);
  EXPECT_FALSE(calls[0].skip_spread_check);
  // The row exists before any money moves, so a crash during the swap leaves a trace of it.
  EXPECT_EQ(calls[0].status_during_swap, "pending");

  quorvel::testing::expect_in_order(
      lines_of(printed),
      {"   Token: PEPE (" + mint_ + ")", "   Amount: 1 SOL", "📦 [JUPITER-BUY] Raw Jupiter Response:", "✅ [JUPITER-BUY] Transaction successful!", "   Signature: 5igSig",
       "     [POST-BUY] Fetching REAL token decimals from Jupiter...", "   ✅ [POST-BUY] Jupiter returned decimals: 6",
       "      Token decimals: 6", "      SOL spent: 0.1 SOL", "      Raw output: 5000000000 units",
       "      Tokens received: 5000.0000 tokens (normalized)", "      ✅ Real buy price: 0.000020000000000 SOL/token",
       "   💰 REAL EXECUTION PRICE: 0.000020000000000 SOL/token", "   View: https://explorer.solana.com/tx/5igSig",
       "   Buy price: 0.000020000000 SOL/token ✓", "   Tokens received: 5000.000000 ✓",
       "✅ [BUY] Trade created: " + current_trade_id()});
  // The answer is printed indented but stored compact, hence dump(2) here and dump() for the row.
  EXPECT_THAT(printed, HasSubstr("📦 [JUPITER-BUY] Raw Jupiter Response:\n" + answer.dump(2) + "\n"));
  // 0.00002 lies 95% below the cache price of 0.0004, which is not far enough to be reported.
  EXPECT_THAT(printed, Not(HasSubstr("CORRUPTED PRICE")));

  const std::optional<records::TradeRecord> trade = stored();
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->status, "open");
  EXPECT_EQ(trade->signature, "5igSig");
  EXPECT_EQ(trade->buy_response_raw, answer.dump());
  EXPECT_DOUBLE_EQ(trade->buyPrice, 0.00002);
  EXPECT_DOUBLE_EQ(trade->effective_buy_price, 0.00002);
  EXPECT_DOUBLE_EQ(trade->original_token_amount, 5000.0);
  EXPECT_DOUBLE_EQ(trade->remaining_token_amount, 5000.0);
  // The expected fee is read from the same answer by the library's own function, so this checks
  // that the fee reaches the row and the log, not how it is computed.
  const std::optional<double> fee = swap::extract_fee_sol_from_jupiter_data(answer.dump());
  ASSERT_TRUE(fee);
  EXPECT_DOUBLE_EQ(trade->total_fees_sol, *fee);
  EXPECT_THAT(printed, HasSubstr(fmt::format("💰 [BUY-FEE-EXTRACTED] {:.9f} SOL (from Jupiter response)", *fee)));
  EXPECT_EQ(api_.requests(SwapApi::Route::Search).size(), 1u);

  EXPECT_EQ(event_names(events_->wait_for(3)),
            (std::vector<std::string>{"new-trade", "new-trade", "trades-stats-update"}));
  // True means the sell engine's task was still running when it was registered, not merely that an
  // entry exists.
  EXPECT_EQ(registry_->wait_for_running(current_trade_id()), true);
  // The success started the mint's minimum interval.
  const runtime::Status again = runtime::block_on(BUY_COOLDOWN_MANAGER.can_attempt_buy(mint_));
  ASSERT_FALSE(again.ok());
  EXPECT_THAT(again.error(), HasSubstr("COOLDOWN ACTIVE"));
}

// What the wallet paid is the total, the swap fee (taken from the SOL
// before the route) included: the trade's price is that over what arrived.
TEST_F(RealBuyTest, TheBuyCostsWhatTheWalletPaidTheSwapFeeIncluded) {
  // The total is 0.1005 SOL, which over 5000 tokens makes 0.0000201. The route's 0.1 SOL alone
  // would make 0.00002, the same as the cache price given below, so a price taken from either
  // wrong source fails.
  swap_->answer(execution_answer({{"totalInputAmount", "100500000"},
                                  {"inputAmountResult", "100000000"},
                                  {"outputAmountResult", "5000000000"},
                                  {"totalOutputAmount", "5000000000"}}));
  api_.answer(SwapApi::Route::Search,
              FakeResponse::json(json::array({{{"id", mint_}, {"decimals", 6}, {"symbol", "T"}}})));
  const auto [bought, printed] = buy(inputs(real_token(0.00002)));
  ASSERT_TRUE(bought.ok()) << bought.error();
  const std::optional<records::TradeRecord> trade = stored();
  ASSERT_TRUE(trade);
  EXPECT_DOUBLE_EQ(trade->buyPrice, 0.1005 / 5000.0);
  EXPECT_DOUBLE_EQ(trade->original_token_amount, 5000.0);
  EXPECT_THAT(printed, HasSubstr("      SOL spent: 0.1005 SOL"));
  EXPECT_THAT(printed, HasSubstr("   ✅ [POST-BUY] Jupiter returned decimals: 6"));
}

TEST_F(RealBuyTest, ASwapThatSpentNothingLeavesNoTrade) {
  // Running out of SOL counts as a skipped token and succeeds; the other two cases are errors of
  // the buy. All three must release the pending row.
  const struct {
    const char* name;
    runtime::Result<json> answer;
    std::optional<std::string> error;  // none: the buy succeeds
    std::vector<std::string> printed;
  } cases[] = {
      {"insufficient SOL",
       runtime::Result<json>::failure("Order failed: JUPITER_ERROR_2 wallet empty"),
       std::nullopt,
       {"❌ [JUPITER-BUY] ERROR: Order failed: JUPITER_ERROR_2 wallet empty",
        "🚨 [JUPITER-BUY] CRITICAL BALANCE ERROR DETECTED!", "   The wallet does not have sufficient SOL for trading.",
        "   AUTO-BUY ENGINE WILL SKIP THIS TOKEN.",
        "   Action required: Add more SOL to wallet or reduce trade amounts."}},
      {"other error",
       runtime::Result<json>::failure("Spread too wide"),
       "Jupiter Ultra error: Spread too wide",
       {"❌ [JUPITER-BUY] ERROR: Spread too wide"}},
      {"no signature",
       runtime::Result<json>(json{{"status", "Failed"}, {"signature", nullptr}}),
       "No signature in Jupiter response",
       {"❌ [JUPITER-BUY] ERROR: No signature in response"}},
  };
  // The calendar stands still, so each case reuses the same trade id and mint. That works only
  // because the case before it left no row behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    swap_->answer(c.answer);
    const auto [bought, printed] = buy(inputs(real_token()));
    if (c.error) {
      ASSERT_FALSE(bought.ok());
      EXPECT_EQ(bought.error(), *c.error);
    } else {
      EXPECT_TRUE(bought.ok()) << bought.error();
    }
    quorvel::testing::expect_in_order(lines_of(printed), c.printed);
    // Shows that a row was there and was removed, rather than never written.
    EXPECT_EQ(swap_->calls().back().status_during_swap, "pending");
    EXPECT_TRUE(stored_trades().empty());
  }
  // Checked once after all cases: none of them announced a trade or started a sell engine.
  EXPECT_TRUE(events_->sent().empty());
  EXPECT_TRUE(registry_->ids().empty());
}

TEST_F(RealBuyTest, GuardsEndTheBuyBeforeAnySwap) {
  // An open trade is noticed first and skipped with success. A pending row passes that check and
  // is stopped by the per-token limit when the new row is inserted, which makes it an error.
  const struct {
    const char* name;
    const char* earlier_trade_status;  // of a trade on the same mint
    bool private_key;
    bool trades_unreadable;
    std::optional<std::string> error;  // none: skipped with success
  } cases[] = {
      {"open trade on the mint", "open", true, false, std::nullopt},
      {"pending row left by a crash", "pending", true, false,
       "Insert trade with limit check failed: Max trades per token reached (1/1)"},
      {"locked private key", nullptr, false, false, "Wallet must be unlocked for real trades"},
      {"open trades unreadable", nullptr, true, true, "Get all open trades failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.earlier_trade_status) {
      insert_trade("trade_earlier", 0.0003,
                   {{"mint", "'" + mint_ + "'"}, {"status", std::string("'") + c.earlier_trade_status + "'"}});
    }
    // Locking drops both keys, so the public one is put back to leave the private key as the only
    // thing wanting.
    if (!c.private_key) {
      wallet::lock_wallet_keys();
      wallet::cache_public_key(kBuyWallet);
    }
    // With the table renamed, the read of open trades fails. It gets its name back before the rows
    // are deleted, since that statement needs it too.
    if (c.trades_unreadable) sql("ALTER TABLE trades RENAME TO trades_aside;");
    const auto [bought, printed] = buy(inputs(real_token()));
    if (c.error) {
      ASSERT_FALSE(bought.ok());
      EXPECT_THAT(bought.error(), HasSubstr(*c.error));
    } else {
      EXPECT_TRUE(bought.ok()) << bought.error();
      EXPECT_TRUE(log_.contains("⚠️ [BUY-ENGINE] Already have an active trade for " + mint_ + " - SKIPPING"));
    }
    EXPECT_TRUE(swap_->calls().empty());
    if (c.trades_unreadable) sql("ALTER TABLE trades_aside RENAME TO trades;");
    sql("DELETE FROM trades;");
    // Restores the key for the next case, whether or not this one took it away.
    wallet::cache_private_key("wallet-secret");
  }
}

TEST_F(RealBuyTest, IncompleteExecutionDataFallsBackToTheOrderThenTheCachePrice) {
  // With the cache price, the tokens are estimated from the SOL asked for: 1 / 0.0004 = 2500. The
  // order's figure comes first where there is one: 754586335000 / 10^6 = 754586.335 tokens, at 1 /
  // 754586.335 SOL each. A missing amount must not stop the buy, because the swap has already been
  // executed.
  const struct {
    const char* name;
    json answer;
    bool looks_up_decimals;
    double buy_price, tokens;
    std::vector<std::string> warnings;
  } cases[] = {
      {"no output amount",
       execution_answer({{"inputAmountResult", "100000000"}}),
       true,
       0.0004,
       2500.0,
       {"⚠️ [EXECUTE-BUY-REAL] Jupiter execution data incomplete!", "   actual_tokens_received = 0",
        "   🔧 EMERGENCY FALLBACK: Using cache price (trade already executed)",
        "⚠️ [EXECUTE-BUY-REAL] Jupiter succeeded but execution data incomplete!", "   Signature: 5igSig",
        "   Buy price: 0.000400000000", "   Tokens: 0.000000", "   📝 Estimated token amount: 2500.000000"}},
      {"no details", json{{"signature", "5igSig"}}, false, 0.0004, 2500.0, {}},
      {"execution lost but confirmed", json{{"signature", "5igSig"}, {"details", {{"execution", nullptr}}}}, false,
       0.0004, 2500.0, {}},
      // The order said what the swap would give: that, not the cache price.
      {"execution lost, the order's amount",
       json{{"signature", "5igSig"}, {"details", {{"execution", nullptr}, {"order", {{"outAmount", "754586335000"}}}}}},
       true, 1.0 / 754586.335, 754586.335, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a trade id of its own.
    wall_.advance(1ms);
    // The count of look-ups below is per case, so requests of the case before must not be in it.
    api_.clear_requests();
    answer_decimals(mint_, 6);
    swap_->answer(c.answer);
    const auto [bought, printed] = buy(inputs(real_token()));
    ASSERT_TRUE(bought.ok()) << bought.error();
    // The decimals are looked up when there is execution data or an order amount to convert; the
    // plain cache price estimate does without them.
    EXPECT_EQ(api_.requests(SwapApi::Route::Search).size(), c.looks_up_decimals ? 1u : 0u);
    for (const std::string& warning : c.warnings) EXPECT_TRUE(log_.contains(warning)) << warning;
    // The cases without warnings have a price and an amount by the time they are validated, so
    // they pass it.
    if (c.warnings.empty()) EXPECT_THAT(printed, HasSubstr("✅ [EXECUTE-BUY-REAL] Validation passed:"));
    const std::optional<records::TradeRecord> trade = stored();
    ASSERT_TRUE(trade);
    EXPECT_EQ(trade->status, "open");
    EXPECT_DOUBLE_EQ(trade->buyPrice, c.buy_price);
    EXPECT_DOUBLE_EQ(trade->original_token_amount, c.tokens);
    log_.clear();
    // An open trade left on the mint would make the next case's buy a skip.
    sql("DELETE FROM trades;");
  }
}

// The execute answer was lost and the chain confirmed the swap: what the
// swap moved of the wallet's balance, with its decimals, holds over the
// order's estimate and over what the wallet held before.
TEST_F(RealBuyTest, ALostExecuteAnswerTakesTheAmountFromTheConfirmedTransaction) {
  fakes::JsonRpcProvider rpc;
  const auto write_settings = [](const std::string& content) {
    const runtime::Status written = config::replace_file(config::get_config_dir().value() / "settings.conf", content);
    ASSERT_TRUE(written.ok()) << written.error();
  };
  write_settings("HELIUS_RPC_URL=" + rpc.url() + "\n");
  // The stored 9 is deliberately at odds with the transaction's 6, so the check at the end shows
  // that the transaction's decimals replace it.
  sql("INSERT INTO tokens_metadata (mint, uri, fetched_at, decimals) VALUES ('" + mint_ + "', '', 1, 9);");
  quorvel::testing::ChainTx swap;
  swap.signature = "5igSig";
  // The order of the keys matters: the balances below go by position, so the wallet's are the
  // second of each pair, falling from 2 to 1 SOL.
  swap.keys = {account_mint(0x66), kBuyWallet};
  swap.pre_balances = {1, 2'000'000'000};
  swap.post_balances = {1, 1'000'000'000};
  // The wallet already held 100.5 tokens, so the amount bought is the difference, 855.086335 -
  // 100.5 = 754.586335. Taking the balance after the swap as the amount would count the earlier
  // holding as bought.
  swap.pre_tokens = {{mint_, kBuyWallet, 100.5}};
  swap.post_tokens = {{mint_, kBuyWallet, 855.086335}};
  rpc.answer("getTransaction", fakes::RpcAnswer::result(swap.to_json()));
  // The order's estimate is 763029910 / 10^6 = 763.02991 tokens, different from what the swap
  // moved, so the test can tell which of the two was used.
  swap_->answer(
      json{{"signature", "5igSig"}, {"details", {{"execution", nullptr}, {"order", {{"outAmount", "763029910"}}}}}});
  const auto [bought, printed] = buy(inputs(real_token()));
  // Emptied before the first assertion on the buy, so a failure there does not leave the settings
  // pointing at this test's provider.
  write_settings("");
  ASSERT_TRUE(bought.ok()) << bought.error();
  const std::optional<records::TradeRecord> trade = stored();
  ASSERT_TRUE(trade);
  EXPECT_DOUBLE_EQ(trade->original_token_amount, 754.586335);
  EXPECT_DOUBLE_EQ(trade->buyPrice, trade->amountSOL / 754.586335);
  EXPECT_TRUE(api_.requests(SwapApi::Route::Search).empty()) << "the transaction gave the decimals";
  const auto metadata = runtime::block_on(pool_->get_token_metadata(mint_));
  ASSERT_TRUE(metadata.ok() && metadata->has_value());
  EXPECT_EQ((*metadata)->decimals, 6);
  const auto asked = rpc.calls("getTransaction");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].params[0], "5igSig");
}

TEST_F(RealBuyTest, AnExecutionPriceFarFromTheCacheIsReportedAndKept) {
  // Against a cache price of 0.00001, 0.6 SOL for 5000 tokens is 0.00012, off by (0.00012 -
  // 0.00001) / 0.00001 = 1100%, and is reported. 0.55 SOL makes 0.00011, off by 1000%, and is not.
  const struct {
    const char* lamports;
    bool reported;
  } cases[] = {{"600000000", true}, {"550000000", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lamports);
    wall_.advance(1ms);
    answer_decimals(mint_, 6);
    swap_->answer(execution_answer(amounts(c.lamports, "5000000000")));
    ASSERT_TRUE(buy(inputs(real_token(0.00001))).first.ok());
    EXPECT_EQ(log_.contains("🚨 [JUPITER-BUY] CORRUPTED PRICE DATA DETECTED!"), c.reported);
    if (c.reported) {
      EXPECT_TRUE(log_.contains(
          "   Estimated price (0.000010000000) differs by 1100% from real execution price (0.000120000000)"));
      EXPECT_TRUE(log_.contains("   ✅ REAL MODE PROTECTION: Using only Jupiter execution price for trade decisions"));
    }
    const std::optional<records::TradeRecord> trade = stored();
    ASSERT_TRUE(trade);
    // The execution price is kept in both cases; the report changes nothing in the trade.
    EXPECT_DOUBLE_EQ(trade->buyPrice, std::stod(c.lamports) / 1e9 / 5000.0);
    log_.clear();
    sql("DELETE FROM trades;");
  }
}

// Six prices this buy; the guess is not stored for a sale to use.
TEST_F(RealBuyTest, DecimalsNotAnsweredWithinTenSecondsAreTakenAsSixForTheBuyOnly) {
  // A stored value other than 6 is needed here: had the guess been written, the 9 would be gone at
  // the end.
  sql("INSERT INTO tokens_metadata (mint, uri, fetched_at, decimals) VALUES ('" + mint_ + "', '', 1, 9);");
  // The fake holds its answer back for 120 s, well past the ten-second limit, and would say 9.
  api_.answer(SwapApi::Route::Search,
              FakeResponse::json(json::array({{{"address", mint_}, {"decimals", 9}}})).after(120s));
  swap_->answer(execution_answer(amounts("100000000", "5000000000")));
  const std::string trade_id = current_trade_id();  // the wait moves the calendar too
  ::testing::internal::CaptureStdout();
  // Spawned, because the buy cannot end until this thread moves the clock.
  runtime::JoinHandle<runtime::Status> pending = runtime::spawn(execute_buy(inputs(real_token())));
  // The request must have arrived and the limit's timer must be asleep before the clock moves;
  // time advanced earlier would not count towards the limit and the buy would go on waiting.
  ASSERT_TRUE(api_.wait_for_requests(1, 30000ms));
  ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 1));
  clock_.advance(10s);
  const runtime::Result<runtime::Status> bought = runtime::block_on(pending.join());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(bought.ok() && bought->ok());
  EXPECT_TRUE(log_.contains("   ⏰ [POST-BUY] Jupiter timeout (token not indexed yet) - using default 6"));
  EXPECT_THAT(printed, HasSubstr("      Token decimals: 6\n"));
  const std::optional<records::TradeRecord> trade = stored(trade_id);
  ASSERT_TRUE(trade);
  // 5000000000 / 10^6 = 5000; with the stored 9 decimals it would have been 5.
  EXPECT_DOUBLE_EQ(trade->original_token_amount, 5000.0);
  const auto metadata = runtime::block_on(pool_->get_token_metadata(mint_));
  ASSERT_TRUE(metadata.ok() && metadata->has_value());
  EXPECT_EQ((*metadata)->decimals, 9);
}

TEST_F(RealBuyTest, ALandedSwapIsStoredEvenWhenItsPendingRowWentMeanwhile) {
  // The row is gone by the time the swap answers, so updating it would find nothing; the trade has
  // to be written anew.
  swap_->delete_during_swap();
  swap_->answer(json{{"signature", "5igSig"}});
  ASSERT_TRUE(buy(inputs(real_token())).first.ok());
  const std::optional<records::TradeRecord> trade = stored();
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->status, "open");
  EXPECT_EQ(trade->signature, "5igSig");
  EXPECT_EQ(registry_->wait_for_running(current_trade_id()), true);
}

// Every write of the open row fails: the row is left unsettled with the
// swap's signature, for the settling of unsettled swaps to open.
TEST_F(RealBuyTest, ALandedSwapThatCannotBeSavedIsLeftUnsettledWithItsSignature) {
  // Only updates that set the status to open are refused. Inserting the pending row and marking it
  // unsettled still work, which confines the failure to saving the landed trade.
  sql("CREATE TRIGGER refuse_open BEFORE UPDATE ON trades WHEN NEW.status = 'open' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  swap_->answer(json{{"signature", "5igSig"}});
  const auto [bought, printed] = buy(inputs(real_token()));
  ASSERT_FALSE(bought.ok());
  EXPECT_THAT(bought.error(), HasSubstr("disk full"));
  // The save is tried three times before the row is left unsettled.
  EXPECT_EQ(log_.count("⚠️ [BUY-ENGINE-REAL] Saving landed trade " + current_trade_id() + " failed (attempt "), 3u);
  EXPECT_TRUE(log_.contains("❌ [BUY-ENGINE-REAL] Bought with signature 5igSig but the trade could not be saved: "));
  const std::optional<records::TradeRecord> trade = stored();
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->status, "unsettled");
  EXPECT_EQ(trade->signature, "5igSig");
  // The front end is not told of a trade that could not be opened.
  EXPECT_TRUE(events_->sent().empty());
}

// The execute answer was lost and the chain could not tell: the swap may
// still land, so its row holds the mint rather than being released.
TEST_F(RealBuyTest, ASwapWhoseOutcomeIsUnknownKeepsItsRowUnsettled) {
  // The failure carries no separate signature field: the 5igSig expected in the row can only come
  // from this text.
  const std::string unknown =
      "Jupiter Ultra API error: Execute request failed: connection closed. Transaction 5igSig may still land "
      "(HELIUS_RPC_URL not configured): check the wallet before trading this token again";
  swap_->answer(runtime::Result<json>::failure(unknown));
  // Kept now, because the calendar moves before the second buy.
  const std::string first_id = current_trade_id();
  const auto [bought, printed] = buy(inputs(real_token()));
  ASSERT_FALSE(bought.ok());
  EXPECT_EQ(bought.error(), "Jupiter Ultra error: " + unknown);
  const std::optional<records::TradeRecord> trade = stored(first_id);
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->status, "unsettled");
  EXPECT_EQ(trade->signature, "5igSig");
  EXPECT_TRUE(log_.contains("⏳ [BUY-ENGINE-REAL] Trade " + first_id +
                            " unsettled: swap 5igSig sent, outcome unknown - settled from the chain"));

  // The second buy gets an id of its own, so it is the mint's unsettled row that refuses it and
  // not a clash of ids.
  wall_.advance(1ms);
  // This answer would let the second buy succeed if its swap were ever run.
  swap_->answer(json{{"signature", "6igSig"}});
  const auto [again, again_printed] = buy(inputs(real_token()));
  ASSERT_FALSE(again.ok());
  EXPECT_THAT(again.error(), HasSubstr("Max trades per token reached (1/1)"));
  EXPECT_EQ(swap_->calls().size(), 1u) << "the mint is not bought twice";
  EXPECT_TRUE(events_->sent().empty());
}

}  // namespace
}  // namespace quorvel::trading::testing
