// The simulated buy against the swap API fake and the RPC fake: the spread
// check it shares with the real buy, the quote, swap build and simulation it
// asks for, and the answer the buy engine stores.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "commands/real_trading_fixture.hpp"
#include "config/trading_config.hpp"
#include "records/token_data.hpp"
#include "runtime/synced_clock.hpp"
#include "swap/swap_api.hpp"
#include "trading/buy/buy_cooldown.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "trading/orders/simulated_buy.hpp"

namespace quorvel::trading {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using commands::test::FakeResponse;
using commands::test::Route;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The real trade's world with the swap API's v1 calls on the fake, the
// simulation wallet set and the RPC fake as the fee calculator's endpoint.
// By default the spread is 0.2 %, the quote gives 1.5 tokens for 0.1 SOL, the
// build reports a priority fee of 20000 lamports and the simulation costs
// 12000.
class SimulationBuyTest : public commands::test::RealTradingTest {
 protected:
  void SetUp() override {
    RealTradingTest::SetUp();
    ASSERT_TRUE(config::EnvStore::set(config::kSwapV1UrlSetting, api_.swap_v1_url()).ok());
    // The blanks around the key are deliberate: the requests checked below carry it without them,
    // so the setting has to be trimmed when it is read.
    ASSERT_TRUE(config::EnvStore::set(config::kSimulationUserPublicKeySetting, " " + wallet_ + " ").ok());
    ASSERT_TRUE(config::EnvStore::set("HELIUS_RPC_URL", rpc_.url("/?api-key=K1")).ok());
    answer_spread(0.1);
    answer_quote("1500000000");
    answer_swap({{"prioritizationFeeLamports", 20000}});
    rpc_.answer("simulateTransaction", RpcAnswer::result({{"context", {{"slot", 5}}}, {"value", simulation_}}));
  }
  void TearDown() override {
    // The settings are stored through static calls, not in the fixture, so they have to be removed
    // or a later test would see them.
    for (std::string_view name : {config::kSwapV1UrlSetting, config::kSimulationUserPublicKeySetting}) {
      config::EnvStore::remove(name);
    }
    config::EnvStore::remove("HELIUS_RPC_URL");
    RealTradingTest::TearDown();
  }

  // An order whose round trip costs twice `impact` percent.
  void answer_spread(double impact) {
    // With no fee in the order, the spread comes from the price impact alone, counted once for the
    // buy and once for the sale: 4.95 gives 9.90 %.
    api_.answer(Route::Order, FakeResponse::json(fakes::SwapApi::order_answer(
                                  wallet_key_, {{"priceImpact", impact}, {"feeBps", 0}})));
  }
  // Only the output amount varies. The input stays at 0.1 SOL and the threshold at 1425000000,
  // which is 5 % below the default output of 1500000000 and does not follow other amounts. The
  // amounts are text, so a test can also pass one that is no number.
  void answer_quote(const std::string& out_amount) {
    api_.answer(Route::Quote, FakeResponse::json({{"inputMint", swap::kWrappedSolMint},
                                                  {"inAmount", "100000000"},
                                                  {"outputMint", mint_},
                                                  {"outAmount", out_amount},
                                                  {"otherAmountThreshold", "1425000000"},
                                                  {"swapMode", "ExactIn"},
                                                  {"slippageBps", 500},
                                                  {"platformFee", nullptr},
                                                  {"priceImpactPct", "0.01"},
                                                  {"routePlan", json::array()},
                                                  {"contextSlot", 9},
                                                  {"timeTaken", 0.002}}));
  }
  void answer_swap(const json& fields) {
    json swap{{"swapTransaction", fakes::SwapApi::unsigned_transaction(wallet_key_)}, {"lastValidBlockHeight", 100}};
    // The given fields are laid over the basic answer. An empty object therefore gives a build
    // that reports no priority fee.
    swap.update(fields);
    api_.answer(Route::Swap, FakeResponse::json(swap));
  }
  void store_threshold(double max_spread) {
    config::GlobalTradingConfig config;
    // Everything but the spread limit is saved with its default value.
    config.max_spread_percentage = max_spread;
    ASSERT_TRUE(runtime::block_on(pool_->save_global_trading_config(config)).ok());
  }

  void sql(const std::string& statement) {
    // Works on the database file through a connection of its own, beside the pool, to bring about
    // states such as a missing row or a renamed table.
    auto db = database::testing::raw_connection(db_path_);
    db.exec(statement);
  }

  // The current price matters only when the quote yields no tokens; otherwise the effective price
  // is the amount paid over the tokens received.
  runtime::Result<json> buy(double amount_sol = 0.1, double current_price = 0.00002) {
    return run(execute_simulation_buy(mint_, "TKN", "Token", amount_sol, current_price));
  }
  // Gives "allowed" or the text of the refusal, so that a case can state the expected cooldown as
  // one string. The manager is a global object, and what one buy records is met by the next.
  std::string cooldown() {
    const runtime::Status allowed = runtime::block_on(trading::BUY_COOLDOWN_MANAGER.can_attempt_buy(mint_));
    return allowed.ok() ? "allowed" : allowed.error();
  }
  // A mint of its own and a fresh hour for each case, so that no case meets
  // the cooldowns of the one before.
  void next_case() {
    // Being static, the counter runs on through all tests of the process. It is raised before use,
    // so the first case gets 0x91 and the default mint 0x90 does not come back until the byte has
    // wrapped round.
    static std::uint8_t byte = 0x90;
    mint_ = commands::test::mint(++byte);
    // One hour is well past the longest waits expected in this file, 300 s for a token and 120 s
    // for all buys. A new mint alone would not be enough, since the 120 s pause holds for any
    // token.
    wall_.advance(std::chrono::hours(1));
    // Without this the request counts of a case would include those of the cases before it.
    api_.clear_requests();
  }

  const solana::Pubkey wallet_key_ = [] {
    solana::Pubkey key{};
    key.fill(0x5a);
    return key;
  }();
  // Built from wallet_key_, which has to be declared first, because members are initialised in the
  // order of their declaration.
  const std::string wallet_ = solana::to_base58(wallet_key_);
  // The whole object is expected back in the answer. Its fee of 12000 lamports is 0.000012 SOL.
  const json simulation_ = {{"err", nullptr}, {"fee", 12000}, {"logs", {"Program A invoke [1]"}}, {"unitsConsumed", 7}};
  std::string mint_ = commands::test::mint(0x90);
};

// One buy runs through four steps: an order request for the spread check, a quote, a swap built
// from that quote, and the simulation of the built transaction.
TEST_F(SimulationBuyTest, PricesTheBuyFromTheQuoteAndTheSimulatedSwapOfTheSimulationWallet) {
  const runtime::Result<json> answer = buy();
  ASSERT_TRUE(answer.ok()) << answer.error();

  const auto orders = api_.requests(Route::Order);
  ASSERT_EQ(orders.size(), 1u) << "the spread check's quote only";
  // 0.1 SOL are 100000000 lamports. The taker is the simulation wallet, without the blanks of the
  // setting.
  EXPECT_THAT(orders[0].query, HasSubstr("&amount=100000000&taker=" + wallet_));
  const auto quotes = api_.requests(Route::Quote);
  ASSERT_EQ(quotes.size(), 1u);
  EXPECT_EQ(quotes[0].path, "/swap/v1/quote");
  // The whole query is compared, so an added, missing or reordered parameter fails here.
  EXPECT_EQ(quotes[0].query,
            "inputMint=" + std::string(swap::kWrappedSolMint) + "&outputMint=" + mint_ + "&amount=100000000&slippageBps=500");
  const auto swaps = api_.requests(Route::Swap);
  ASSERT_EQ(swaps.size(), 1u);
  const json build = swaps[0].json();
  EXPECT_EQ(build["userPublicKey"], wallet_);
  EXPECT_EQ(build["wrapAndUnwrapSol"], true);
  // The build has to send back the quote it was given; the price would otherwise belong to another
  // swap than the one simulated.
  EXPECT_EQ(build["quoteResponse"]["outAmount"], "1500000000");
  const auto simulated = rpc_.calls("simulateTransaction");
  ASSERT_EQ(simulated.size(), 1u);
  EXPECT_EQ(simulated[0].id, "jupiter-helius-simulate");
  EXPECT_THAT(api_.requests(Route::Execute), IsEmpty()) << "nothing reaches the chain";

  const std::string text = answer->dump();
  // Calling rfind with position 0 tests for a prefix. The figures are 0.1 / 1.5 for the price,
  // 12000 / 10^9 for the fee and 1500000000 / 10^9 for the tokens, and the members stand in
  // alphabetical order.
  EXPECT_EQ(text.rfind(R"({"calculated_values":{"amount_sol":0.1,"effective_price":0.06666666666666667,)"
                       R"("helius_fee_sol":1.2e-05,"tokens_bought":1.5},"helius_simulation":{"err":null,"fee":12000,)",
                       0),
            0u)
      << text;
  EXPECT_EQ((*answer)["helius_simulation"], simulation_);
  // Six members of the quote are kept, renamed from camel case. The amounts stay text, and the
  // rest, such as routePlan and contextSlot, is left out.
  EXPECT_EQ((*answer)["jupiter_quote"], json({{"in_amount", "100000000"},
                                              {"other_amount_threshold", "1425000000"},
                                              {"out_amount", "1500000000"},
                                              {"price_impact_pct", "0.01"},
                                              {"slippage_bps", 500},
                                              {"swap_mode", "ExactIn"}}));
  // The signature is the prefix and the time in milliseconds. Reading the clock again gives the
  // same number only because the fixture's clock stands still between the two calls.
  EXPECT_EQ((*answer)["signature"], "SIM_" + std::to_string(runtime::synced_now_ms()));
  EXPECT_THAT(text, ::testing::EndsWith(R"(,"simulation_mode":true,"success":true})"));
  EXPECT_EQ(cooldown(), "allowed") << "a passed check records nothing";

  EXPECT_TRUE(log_.contains("🎭 [SIMULATION-BUY] TKN (" + mint_ + ") - Amount: 0.1 SOL (NO REAL EXECUTION)"));
  EXPECT_TRUE(log_.contains("✅ [SIMULATION-BUY] Quote received - Output: 1500000000 tokens"));
  EXPECT_TRUE(log_.contains("✅ [SIMULATION-BUY] Complete - Got 1.5 tokens at effective price 0.06666666666666667 SOL"));
  // The line break after the brace shows that the quote is logged in indented form.
  EXPECT_TRUE(log_.contains("📋 [SIMULATION-BUY] Jupiter Quote Response: {\n"));
}

// The API's quotes of 2026 name no fee in their route (`feeAmount` and
// `feeMint` are deprecated) and carry members of their own: the buy is
// priced from them all the same, and the quote goes back as it came.
TEST_F(SimulationBuyTest, AQuoteWithoutTheDeprecatedFeeMembersPricesTheBuy) {
  // Replaces the quote set in SetUp. The amounts are the same, so the buy must again come to 1.5
  // tokens.
  api_.answer(Route::Quote, FakeResponse::json(fakes::SwapApi::quote_answer_2026(
                                std::string(swap::kWrappedSolMint), mint_, "100000000", "1500000000")));
  const runtime::Result<json> answer = buy();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["jupiter_quote"]["out_amount"], "1500000000");
  EXPECT_EQ((*answer)["calculated_values"]["tokens_bought"], 1.5);
  // Had the build or the simulation failed on this quote, the fallback object with its estimated
  // fee would stand here.
  EXPECT_EQ((*answer)["helius_simulation"], simulation_) << "simulated, not estimated";
  const auto swaps = api_.requests(Route::Swap);
  ASSERT_EQ(swaps.size(), 1u);
  // Read from the body of the swap request, not from the answer, because the answer keeps no
  // route.
  const json leg = swaps[0].json()["quoteResponse"]["routePlan"][0]["swapInfo"];
  EXPECT_EQ(leg["label"], "Pump.fun Amm");
  EXPECT_FALSE(leg.contains("feeAmount") || leg.contains("feeMint"));
}

TEST_F(SimulationBuyTest, RefusalsOfTheSpreadCheckComeBeforeAnyQuoteAndSlowTheBuyEngine) {
  // Says where the spread limit comes from. With Absent no app is published, NoRow has an empty
  // table, and with Unreadable the table cannot be found; all three end at the limit of 10.0 %.
  // Only Stored uses a saved value.
  enum class Pool { Absent, NoRow, Unreadable, Stored };
  struct Case {
    const char* name;
    double amount = 0.1;
    std::optional<FakeResponse> order;  // none: a spread of twice `impact`
    double impact = 0.1;
    // The default is an empty table, so a case that names no pool is judged by the limit of 10.0
    // %.
    Pool pool = Pool::NoRow;
    double stored_threshold = 0.0;
    std::string error;  // empty: the buy goes ahead
    std::string cooldown = "allowed";
  };
  const std::string rate_limited =
      "🚫 SIMULATION BLOCKED: Jupiter API rate limited (429). System will pause for 2 minutes.";
  // This pause holds for every token, while the other refusals below put a wait on the one mint
  // only.
  const std::string global_pause = "⏸️  GLOBAL RATE LIMIT - Wait 120s before any buy attempt";
  // None of the failed orders has status 429: the text of the answer decides. "429" counts even
  // inside "14290", and "Rate limit" counts only with its capital; in lower case it is an ordinary
  // failure with a 60 s wait for the token. The loss is the spread on the amount, 10.10 % of 0.1
  // SOL = 0.010100 SOL. A spread equal to the limit passes: 2 * 6.15 against 12.3.
  const Case cases[] = {
      {.name = "amount 0", .amount = 0.0, .error = "Amount must be positive"},
      {.name = "amount -1", .amount = -1.0, .error = "Amount must be positive"},
      {.name = "Too Many Requests", .order = FakeResponse::text("Too Many Requests", 503), .error = rate_limited,
       .cooldown = global_pause},
      {.name = "429 inside another number", .order = FakeResponse::text("code 14290", 500), .error = rate_limited,
       .cooldown = global_pause},
      {.name = "Rate limit", .order = FakeResponse::text("Rate limit exceeded", 503), .error = rate_limited,
       .cooldown = global_pause},
      {.name = "rate limit in lower case", .order = FakeResponse::text("rate limit", 503),
       .error = "🚫 SIMULATION BLOCKED: Spread check failed (Buy quote failed: rate limit). Will not simulate without "
                "spread verification.",
       .cooldown = "⏸️  TOKEN RATE LIMITED - Wait 60s before retry"},
      {.name = "no pool, 9.9 %", .impact = 4.95, .pool = Pool::Absent},
      {.name = "no pool, 10.1 %", .impact = 5.05, .pool = Pool::Absent,
       .error = "🚫 SIMULATION BLOCKED: Spread too high (10.10%) exceeds maximum allowed (10.0%) - You would lose "
                "0.010100 SOL (10.10%) instantly. This token is unsafe to trade.",
       .cooldown = "⏸️  TOKEN RATE LIMITED - Wait 300s before retry"},
      {.name = "no row, 9.9 %", .impact = 4.95},
      {.name = "no row, 10.1 %", .impact = 5.05,
       .error = "🚫 SIMULATION BLOCKED: Spread too high (10.10%) exceeds maximum allowed (10.0%) - You would lose "
                "0.010100 SOL (10.10%) instantly. This token is unsafe to trade.",
       .cooldown = "⏸️  TOKEN RATE LIMITED - Wait 300s before retry"},
      {.name = "unreadable, 9.9 %", .impact = 4.95, .pool = Pool::Unreadable},
      {.name = "unreadable, 10.1 %", .impact = 5.05, .pool = Pool::Unreadable,
       .error = "🚫 SIMULATION BLOCKED: Spread too high (10.10%) exceeds maximum allowed (10.0%) - You would lose "
                "0.010100 SOL (10.10%) instantly. This token is unsafe to trade.",
       .cooldown = "⏸️  TOKEN RATE LIMITED - Wait 300s before retry"},
      {.name = "stored 12.3, equal", .impact = 6.15, .pool = Pool::Stored, .stored_threshold = 12.3},
      {.name = "stored 5, 9.9 %", .impact = 4.95, .pool = Pool::Stored, .stored_threshold = 5.0,
       .error = "🚫 SIMULATION BLOCKED: Spread too high (9.90%) exceeds maximum allowed (5.0%) - You would lose "
                "0.009900 SOL (9.90%) instantly. This token is unsafe to trade.",
       .cooldown = "⏸️  TOKEN RATE LIMITED - Wait 300s before retry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    // The app published by the case before is removed first, or the Absent cases would still find
    // its pool.
    app_access::clear_global_app();
    if (c.pool != Pool::Absent) publish_app();
    if (c.pool == Pool::Stored) store_threshold(c.stored_threshold);
    // The database seeds a row when it opens.
    if (c.pool == Pool::NoRow) sql("DELETE FROM global_trading_config");
    // Renaming makes the read fail but keeps the table, so it can be put back after the buy.
    if (c.pool == Pool::Unreadable) sql("ALTER TABLE global_trading_config RENAME TO config_gone");
    if (c.order) {
      api_.answer(Route::Order, *c.order);
    } else {
      answer_spread(c.impact);
    }
    const runtime::Result<json> answer = buy(c.amount);
    // Undone before any assertion can leave the test, as the next cases need the table under its
    // own name.
    if (c.pool == Pool::Unreadable) sql("ALTER TABLE config_gone RENAME TO global_trading_config");
    // Checked for passed and refused buys alike: a buy that went ahead must leave no wait behind,
    // and neither must a refused amount.
    EXPECT_EQ(cooldown(), c.cooldown);
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(api_.requests(Route::Quote).size(), 1u);
      continue;
    }
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    // An amount that is not positive is refused before the first request. The other refusals need
    // the one order that the spread is read from.
    EXPECT_EQ(api_.requests(Route::Order).size(), c.amount > 0.0 ? 1u : 0u);
    EXPECT_THAT(api_.requests(Route::Quote), IsEmpty());
  }
  // The log is not cleared between the cases, so these lines may come from any of them. This one
  // is from the case with spread and limit equal, which is logged with "<" all the same.
  EXPECT_TRUE(log_.contains("✅ [SIMULATION-BUY] Spread check PASSED (12.30% < 12.3%)"));
  EXPECT_TRUE(log_.contains("   Spread within acceptable threshold - safe to simulate trade!"));
  EXPECT_TRUE(log_.contains("🚨 [RATE-LIMIT] Jupiter API rate limited - BLOCKING simulation"));
  EXPECT_TRUE(log_.contains("❌ [SPREAD-CHECK-ERROR] Unknown error - BLOCKING simulation for safety"));
}

TEST_F(SimulationBuyTest, AFailedQuoteOrBuildEndsTheBuyAndAFailedSimulationIsEstimated) {
  struct Case {
    const char* name;
    // Run after the working answers have been set again, so it only needs to replace the one that
    // is to fail.
    std::function<void()> script;
    std::string error;        // empty: answered
    json simulation = json();  // the answer's "helius_simulation"
    double fee_sol = 0.0;
  };
  const auto fallback = [](std::uint64_t fee, const std::string& error) {
    return json{{"fee", fee}, {"logs", {"Helius simulation failed: " + error + " - using estimated fees"}}};
  };
  // The error object of the RPC answer is written into the message as compact JSON.
  const std::string rpc_error = R"(Helius RPC error: {"code":-32002,"message":"blockhash"})";
  const Case cases[] = {
      {"quote refused", [this] { api_.answer(Route::Quote, FakeResponse::text("no route", 400)); },
       "Failed to get Jupiter quote: Jupiter API error 400 Bad Request: no route"},
      {"build refused", [this] { api_.answer(Route::Swap, FakeResponse::text("bad quote", 422)); },
       "Failed to build swap transaction: Jupiter swap API error 422 Unprocessable Entity: bad quote"},
      {"simulation failed after a priority fee of 20000",
       [this] { rpc_.answer("simulateTransaction", RpcAnswer::error({{"code", -32002}, {"message", "blockhash"}})); },
       "", fallback(25000, rpc_error), 0.000025},
      {"simulation failed, no priority fee",
       [this] {
         answer_swap(json::object());
         rpc_.answer("simulateTransaction", RpcAnswer::error({{"code", -32002}, {"message", "blockhash"}}));
       },
       "", fallback(15000, rpc_error), 0.000015},
      {"simulation without a fee",
       [this] { rpc_.answer("simulateTransaction", RpcAnswer::result({{"value", {{"err", nullptr}}}})); }, "",
       json{{"err", nullptr}}, 0.000005},
      {"simulation with a negative fee",
       [this] { rpc_.answer("simulateTransaction", RpcAnswer::result({{"value", {{"fee", -3}}}})); }, "",
       json{{"fee", -3}}, 0.000005},
      {"simulation value not an object",
       [this] { rpc_.answer("simulateTransaction", RpcAnswer::result(7)); }, "", json(7), 0.000005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    // The three working answers are set again for each case, because an answer scripted by the
    // case before would otherwise stay in force. The script has to come after them.
    answer_quote("1500000000");
    answer_swap({{"prioritizationFeeLamports", 20000}});
    rpc_.answer("simulateTransaction", RpcAnswer::result({{"value", simulation_}}));
    c.script();
    const runtime::Result<json> answer = buy();
    if (!c.error.empty()) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), c.error);
      continue;
    }
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["helius_simulation"], c.simulation);
    EXPECT_DOUBLE_EQ((*answer)["calculated_values"]["helius_fee_sol"].get<double>(), c.fee_sol);
    EXPECT_EQ((*answer)["success"], true);
  }
  EXPECT_TRUE(log_.contains("⚠️ [SIMULATION-BUY] Helius simulation failed (using fallback): " + rpc_error));
}

TEST_F(SimulationBuyTest, TheTokensAreTheQuotedUnitsOverTenToTheNineWhateverTheDecimals) {
  struct Case {
    const char* out_amount;
    double tokens;
    double effective_price;  // 0.1 SOL over the tokens, else the current price
  };
  // The text is read as an unsigned 64-bit number, with a leading plus allowed. A fraction, an
  // empty text, a minus sign and 2^64, one more than fits, all give 0 tokens. The price is then
  // the current price, which avoids a division by zero. For 250000 units the tokens are 0.00025
  // and the price is 0.1 / 0.00025 = 400.
  const Case cases[] = {
      {"1500000000", 1.5, 0.1 / 1.5},
      {"+1500000000", 1.5, 0.1 / 1.5},
      {"250000", 0.00025, 400.0},
      {"0", 0.0, 0.00002},
      {"1.5", 0.0, 0.00002},
      {"", 0.0, 0.00002},
      {"-5", 0.0, 0.00002},
      {"18446744073709551616", 0.0, 0.00002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out_amount);
    next_case();
    answer_quote(c.out_amount);
    const runtime::Result<json> answer = buy(0.1, 0.00002);
    // An amount that cannot be read does not fail the buy; it is answered with no tokens.
    ASSERT_TRUE(answer.ok()) << answer.error();
    const json& values = (*answer)["calculated_values"];
    EXPECT_DOUBLE_EQ(values["tokens_bought"].get<double>(), c.tokens);
    EXPECT_DOUBLE_EQ(values["effective_price"].get<double>(), c.effective_price);
    // The quoted text is passed on unchanged, even where it was not usable as a number.
    EXPECT_EQ((*answer)["jupiter_quote"]["out_amount"], c.out_amount);
  }
}

TEST_F(SimulationBuyTest, TheAutomaticBuyStoresTheAnswerAndReadsItsFee) {
  records::TradeRecord trade;
  records::TokenData token;
  token.mint = mint_;
  token.symbol = "TKN";
  token.current_price = 0.00002;
  ::testing::internal::CaptureStdout();
  // Fills the trade in place and returns nothing to check, so the assertions below read the
  // record. Its standard output is captured to keep the test's own output short.
  runtime::block_on(trading::run_simulated_buy(trade, token, 0.1));
  ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(trade.buy_response_raw.has_value());
  const json stored = json::parse(*trade.buy_response_raw);
  EXPECT_EQ(stored["calculated_values"]["tokens_bought"], 1.5);
  // Taken from the simulated fee in the answer, 12000 / 10^9 SOL.
  EXPECT_DOUBLE_EQ(trade.total_fees_sol, 0.000012);
  // The record and the stored answer must name the same signature, since it contains the time and
  // cannot be worked out again later.
  EXPECT_EQ(trade.signature, stored["signature"]);
  EXPECT_THAT(*trade.signature, ::testing::StartsWith("SIM_"));
}

}  // namespace
}  // namespace quorvel::trading
