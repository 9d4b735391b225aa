// The real buy and sell, from their checks to the swap API fake and the
// balance refresh, and as bridge commands.
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "commands/dispatcher.hpp"
#include "commands/real_trading_commands.hpp"
#include "commands/real_trading_fixture.hpp"
#include "config/trading_config.hpp"
#include "database/token_metadata.hpp"
#include "support/chain_transaction.hpp"
#include "support/peer_answers.hpp"
#include "support/token_accounts.hpp"
#include "trading/buy/buy_cooldown.hpp"
#include "trading/buy/buy_trade_commands.hpp"
#include "trading/orders/real_trade_support.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "wallet/balance_service.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using test::FakeResponse;
using test::Route;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The wrapped SOL mint, which a sale's order must name as its output.
constexpr std::string_view kSol = "So11111111111111111111111111111111111111112";

class RealBuySellTest : public test::RealTradingTest {
 protected:
  // Symbol, name and price stay fixed. Unless skip_spread_check is true, a buy sends two requests
  // to the order route, the spread quote and then the order, so a test has to prepare answers for
  // both.
  runtime::Result<json> buy(const std::string& mint, double amount_sol, bool skip_spread_check = false) {
    return run(trading::execute_real_buy_trade(mint, "TKN", "Token", amount_sol, 0.00001, skip_spread_check));
  }
  // Sells under the trade id "trade-1", which the tests look for in the answer and in the fee log.
  // The default size, UpTo, treats the amount as an upper limit; All sells the whole balance.
  runtime::Result<json> sell(const std::string& mint, double amount_tokens, trading::RealSaleSize size = trading::RealSaleSize::UpTo) {
    return run(execute_real_sell_trade(mint, "TKN", "Token", amount_tokens, 0.00001, "trade-1", size));
  }
  // The wallet's token accounts of the sold mint: none, or one holding `raw`.
  void answer_holding(std::optional<std::string> raw, int decimals) {
    rpc_.answer("getTokenAccountsByOwner", test::RpcAnswer::result(quorvel::testing::token_accounts_result(raw, decimals)));
  }
  // Asks the buy gate directly and turns its status into text, so that a test can compare
  // "allowed" or the exact refusal without starting a buy.
  std::string cooldown(const std::string& mint) {
    const runtime::Status allowed = runtime::block_on(trading::BUY_COOLDOWN_MANAGER.can_attempt_buy(mint));
    return allowed.ok() ? "allowed" : allowed.error();
  }
  // The amount of the last order request.
  std::string ordered_amount() const {
    const auto asked = api_.requests(Route::Order);
    if (asked.empty()) return "no order";
    const std::string& query = asked.back().query;
    // Skips the 7 characters of "amount=" and reads up to the next ampersand:
    // "amount=50000000&taker=..." gives "50000000". Using the last request means that a spread
    // quote sent before the order is passed over.
    const auto from = query.find("amount=") + 7;
    return query.substr(from, query.find('&', from) - from);
  }
  void store_token_decimals(const std::string& mint, std::uint8_t decimals) {
    database::TokenMetadata row;
    row.mint = mint;
    row.decimals = decimals;
    ASSERT_TRUE(runtime::block_on(pool_->insert_token_metadata(row)).ok());
  }
  // Saves a configuration that keeps the defaults except for these two fields. It stays in the
  // test's database, so later buys in the same test see it too.
  void store_config(double max_spread, const char* mode = "real") {
    config::GlobalTradingConfig config;
    config.max_spread_percentage = max_spread;
    config.trading_mode = mode;
    ASSERT_TRUE(runtime::block_on(pool_->save_global_trading_config(config)).ok());
  }
};

TEST_F(RealBuySellTest, ChecksComeInOrderAndStopBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    bool app = true;
    bool private_key = true;
    bool public_key = true;
    double amount = 0.05;
    std::string mint = test::mint(0x11);
    const char* error;
  };
  // Rows that break several conditions at once show which check comes first: without pool, key and
  // amount the pool is reported, and without key and amount the key is. The public key row has a
  // valid amount, so it says nothing about the order of those two checks. The last mint holds an
  // ampersand, which would add a second taker parameter to the order's query.
  const Case cases[] = {
      {"no pool, wallet locked, no amount", false, false, false, 0.0, test::mint(0x11), "Database pool not available"},
      {"wallet locked, no amount", true, false, false, 0.0, test::mint(0x11),
       "Private key required - wallet must be unlocked"},
      {"no public key", true, true, false, 0.05, test::mint(0x11), "Public key required - wallet must be unlocked"},
      {"amount 0", true, true, true, 0.0, test::mint(0x11), "Amount must be positive"},
      {"amount -1", true, true, true, -1.0, test::mint(0x11), "Amount must be positive"},
      {"mint rewriting the order", true, true, true, 0.05, "Mint&taker=evil", "Invalid mint address"},
  };
  for (const Case& c : cases) {
    for (const bool selling : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (selling ? " (sell)" : " (buy)"));
      // Each run starts with no published app and locked keys and then adds only what its case
      // allows; otherwise a pool or key from the case before would hide the missing one.
      app_access::clear_global_app();
      if (c.app) publish_app();
      wallet::lock_wallet_keys();
      if (c.private_key) wallet::cache_private_key(private_key_text());
      if (c.public_key) wallet::cache_public_key(taker_);
      const runtime::Result<json> answer = selling ? sell(c.mint, c.amount) : buy(c.mint, c.amount);
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), c.error);
    }
  }
  // Counted over all cases and both directions, so no refusal reached the swap API.
  EXPECT_EQ(api_.request_count(), 0u);
  EXPECT_EQ(cooldown(test::mint(0x11)), "allowed") << "nothing recorded";
}

TEST_F(RealBuySellTest, BuySpendsWholeLamportsAndSkipsTheCheckOnlyWhenAsked) {
  struct Case {
    double amount;
    const char* lamports;
  };
  // SOL times 1e9 gives lamports: 0.05 is 50000000, 0.0000000004 is 0.4 of a lamport and becomes
  // 0, and 2e10 would be 2e19, above the largest unsigned 64-bit value, so it stops at
  // 18446744073709551615 instead of wrapping.
  for (const Case c : {Case{0.05, "50000000"}, Case{0.0000000004, "0"}, Case{2e10, "18446744073709551615"}}) {
    SCOPED_TRACE(c.lamports);
    // The request count below is for one case only, so the requests of the previous case must go.
    api_.clear_requests();
    api_.answer(Route::Order, order());
    answer_execute_success();
    const std::string mint = test::mint(0x12);
    const runtime::Result<json> answer = buy(mint, c.amount, true);
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The quote would use the same route as the order, so a single request shows that the check
    // did not run.
    EXPECT_EQ(api_.requests(Route::Order).size(), 1u) << "no spread quote";
    EXPECT_EQ(ordered_amount(), c.lamports);
    EXPECT_EQ(cooldown(mint), "allowed") << "a skipped check records nothing";
  }
  EXPECT_TRUE(log_.contains("🎯 [MANUAL-TRADE] Spread check SKIPPED - user has full control"));
  EXPECT_TRUE(log_.contains("🚀 [REAL-BUY-JUPITER] TKN (" + test::mint(0x12) +
                            ") - Amount: 0.05 SOL (MANUAL - spread check skipped)"));
}

TEST_F(RealBuySellTest, SpreadCheckRefusalsBlockTheBuyAndAreRecorded) {
  struct Case {
    const char* name;
    FakeResponse quote;
    std::optional<double> stored_threshold;
    std::string error;  // empty: the buy goes ahead
    std::string cooldown;
  };
  // With the fee at 0 the spread comes out as twice the price impact: 6.1728 gives 12.3456 %,
  // printed as 12.35 %. On a buy of 0.05 SOL that is a loss of 0.0061728, printed as 0.006173 SOL.
  const auto impact = [this](double percent) { return order({{"priceImpact", percent}, {"feeBps", 0}}); };
  // The text "Rate limit exceeded" counts as a rate limit even with status 503 and pauses all buys
  // for 120 s. The lower-case "rate limit" does not: it is an ordinary failed quote and holds back
  // its mint for 60 s. Too wide a spread holds the mint for 300 s. A spread equal to the threshold
  // passes, since only a larger one is refused.
  const Case cases[] = {
      {"Too Many Requests", FakeResponse::text("Too Many Requests", 429), std::nullopt,
       "🚫 TRADE BLOCKED: Jupiter API rate limited (429). System will pause for 2 minutes.",
       "⏸️  GLOBAL RATE LIMIT - Wait 120s before any buy attempt"},
      {"Rate limit", FakeResponse::text("Rate limit exceeded", 503), std::nullopt,
       "🚫 TRADE BLOCKED: Jupiter API rate limited (429). System will pause for 2 minutes.",
       "⏸️  GLOBAL RATE LIMIT - Wait 120s before any buy attempt"},
      {"lower-case rate limit", FakeResponse::text("rate limit", 503), std::nullopt,
       "🚫 TRADE BLOCKED: Spread check failed (Buy quote failed: rate limit). Will not trade without spread "
       "verification.",
       "⏸️  TOKEN RATE LIMITED - Wait 60s before retry"},
      {"above the default 10 %", impact(6.1728), std::nullopt,
       "🚫 TRADE BLOCKED: Spread (12.35%) exceeds configured threshold (10.0%). You would lose 0.006173 SOL "
       "(12.35%) instantly. Token has poor liquidity or is on bonding curve.",
       "⏸️  TOKEN RATE LIMITED - Wait 300s before retry"},
      {"equal to the stored threshold", impact(6.1728), 12.3456, "", ""},
  };
  std::uint8_t byte = 0x20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wall_.advance(std::chrono::hours(1));  // past the last case's pause
    api_.clear_requests();
    // The stored threshold outlives its case, so the row that sets one has to come after the row
    // that relies on the default of 10 %.
    if (c.stored_threshold) store_config(*c.stored_threshold);
    answer_quote_then_order(c.quote);
    answer_execute_success();
    // A new mint for each case, from 0x21 up, keeps a cooldown recorded for one mint out of the
    // next case.
    const std::string mint = test::mint(++byte);
    const runtime::Result<json> answer = buy(mint, 0.05);
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      // The quote and the order itself, both on the order route.
      EXPECT_EQ(api_.requests(Route::Order).size(), 2u);
      EXPECT_EQ(cooldown(mint), "allowed") << "a passed check records nothing";
      continue;
    }
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    // A second request here would mean that the buy went on to its order after the refusal.
    EXPECT_EQ(api_.requests(Route::Order).size(), 1u) << "only the quote";
    EXPECT_THAT(api_.requests(Route::Execute), IsEmpty());
    EXPECT_EQ(cooldown(mint), c.cooldown);
  }
  EXPECT_TRUE(log_.contains("📊 [REAL-BUY-JUPITER] Max spread threshold from config: 10.0%"));
  // The spread is printed with two decimals and the threshold with one, so equal values of 12.3456
  // read as 12.35 and 12.3 in this line.
  EXPECT_TRUE(log_.contains("✅ [REAL-BUY-JUPITER] Spread check PASSED (12.35% < 12.3%)"));
}

TEST_F(RealBuySellTest, LandedBuyAnswersItsRecordAndRefreshesTheRealBalance) {
  // The mode is set to simulation on purpose, to show below that a real buy still updates the real
  // balance and leaves the simulated one alone.
  store_config(10.0, "simulation");
  answer_quote_then_order(order());
  answer_execute_success("5sig");
  const runtime::Result<json> answer = buy(test::mint(0x30), 0.05);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const std::string text = answer->dump();
  // rfind with position 0 can match only at the start, so this tests a prefix. The JSON library
  // writes object keys in sorted order, which puts details first.
  EXPECT_EQ(text.rfind(R"({"details":{"execution":{)", 0), 0u) << text;
  // With sorted keys a trade_id would follow success, so this ending also shows that a buy's
  // answer has none, unlike a sale's.
  EXPECT_THAT(text, ::testing::EndsWith(R"("provider":"Jupiter Ultra API v3","signature":"5sig","success":true})"));
  EXPECT_EQ((*answer)["details"]["execution"]["outputAmountResult"], "2500000000");
  EXPECT_EQ((*answer)["details"]["order"]["requestId"], "req-0001");

  // The refresh ran before the answer: the wallet balance is the real
  // starting balance although the configuration says simulation.
  EXPECT_EQ(rpc_.calls("getBalance").size(), 1u);
  // The wallet's address is the only parameter of the request.
  EXPECT_EQ(rpc_.calls("getBalance")[0].params, json::array({taker_}));
  EXPECT_EQ(stored_config("initial_balance_real"), "1.5");
  EXPECT_EQ(stored_config("initial_balance_simulation"), "10.0") << "as seeded";
  EXPECT_THAT(refresh_events(), ElementsAre("null"));
  EXPECT_EQ(log_.count("1.500000000 SOL"), 2u);
  EXPECT_TRUE(log_.contains("✅ [REAL-BUY-JUPITER] Transaction successful: 5sig"));
}

// A failed swap holds the mint back as a failed spread check does; a rate
// limit pauses every buy.
TEST_F(RealBuySellTest, FailedSwapsAnswerTheirErrorRefreshNothingAndCoolTheMintDown) {
  struct Case {
    const char* name;
    FakeResponse order;
    FakeResponse execute;
    const char* error;
    const char* cooldown;
  };
  constexpr const char* kErrorCooldown = "⏸️  TOKEN RATE LIMITED - Wait 60s before retry";
  // Failures at different stages give different texts. An HTTP error on the order gets the API
  // prefix, while an errorCode inside the order becomes JUPITER_ERROR_ and its number. After
  // execution only the exact status "Success" counts: "success" is a failure that answers its
  // error field, and a failure without one answers "Transaction failed". Only the 429 pauses every
  // buy.
  const Case cases[] = {
      {"order server error", FakeResponse::text("down", 502), FakeResponse::text("{}"),
       "Jupiter Ultra API error: Order request failed: HTTP 502 Bad Gateway - down", kErrorCooldown},
      {"cannot pay", order({{"errorCode", 1}, {"errorMessage", "x"}, {"transaction", ""}}), FakeResponse::text("{}"),
       "JUPITER_ERROR_1: x", kErrorCooldown},
      {"no transaction", order({{"transaction", nullptr}}), FakeResponse::text("{}"),
       "Jupiter Ultra API error: No transaction returned from order", kErrorCooldown},
      {"failed without a reason", order(), FakeResponse::text(R"({"status":"Failed"})"), "Transaction failed",
       kErrorCooldown},
      {"lower-case success", order(), FakeResponse::text(R"({"status":"success","error":"e"})"), "e", kErrorCooldown},
      {"order rate limited", FakeResponse::text("b", 429), FakeResponse::text("{}"),
       "Jupiter Ultra API error: Order request failed: HTTP 429 Too Many Requests - b",
       "⏸️  GLOBAL RATE LIMIT - Wait 120s before any buy attempt"},
  };
  std::uint8_t byte = 0x70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wall_.advance(std::chrono::hours(1));  // past the last case's cooldown
    api_.answer(Route::Order, c.order);
    api_.answer(Route::Execute, c.execute);
    const std::string mint = test::mint(++byte);
    // The spread check is skipped, so the first request is the order itself and the cooldown read
    // below can only come from the failed swap.
    const runtime::Result<json> answer = buy(mint, 0.05, true);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(cooldown(mint), c.cooldown);
  }
  // Nothing was swapped in these cases, so the wallet's balance is not asked for again and no
  // refresh event goes out.
  EXPECT_THAT(rpc_.calls("getBalance"), IsEmpty());
  EXPECT_THAT(refresh_events(), IsEmpty());
}

// A swap that landed and failed swapped nothing but cost the wallet its
// transaction's fee: that fee, as the chain has it, goes to the fee log as a
// network fee (a buy's under its signature, for a failed buy leaves no
// trade; a sale's under its trade), and the swap answers its failure.
TEST_F(RealBuySellTest, ASwapThatLandedAndFailedBooksOnlyItsFee) {
  auto created = runtime::block_on(
      wallet::BalanceService::create(*pool_, wallet::make_app_handle_slot(std::nullopt)));
  ASSERT_TRUE(created.ok()) << created.error();
  const std::shared_ptr<wallet::BalanceService> service = *created;
  // Replaces the published app with one that also carries the balance service, whose statistics
  // are read at the end to see that the fees were counted there.
  app::App app;
  app.db_pool = pool_;
  app.balance_service = service;
  app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  // Answers whichever signature is asked for with a failed transaction. The wallet goes from
  // 1'500'000'000 to 1'499'972'500 lamports, a drop of 27'500, exactly the fee, so there is no
  // swapped amount to book.
  rpc_.answer_with("getTransaction", [this](const fakes::RpcCall& call) {
    quorvel::testing::ChainTx tx;
    tx.signature = call.params.at(0).get<std::string>();
    tx.keys = {taker_};
    tx.pre_balances = {1'500'000'000};
    tx.post_balances = {1'499'972'500};
    tx.fee = 27'500;
    tx.err = json::parse(R"({"InstructionError":[2,{"Custom":6001}]})");
    return test::RpcAnswer::result(tx.to_json());
  });
  const json landed_failed =
      quorvel::testing::swap_api_answers("/execute", "landed on chain and failed").at(0)["body"];
  // One whole token at 6 decimals, enough to cover the sale of 1.0 below; the buy does not depend
  // on it.
  answer_holding("1000000", 6);
  for (const bool selling : {false, true}) {
    SCOPED_TRACE(selling ? "sale" : "buy");
    api_.clear_requests();
    api_.answer(Route::Order, order());
    api_.answer(Route::Execute, FakeResponse::json(landed_failed));
    const runtime::Result<json> answer = selling ? sell(test::mint(0x5a), 1.0) : buy(test::mint(0x5b), 0.05, true);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Slippage tolerance exceeded");
    EXPECT_EQ(api_.requests(Route::Order).size(), 1u);
  }
  const auto rows = runtime::block_on(pool_->execute_custom_query(
      "SELECT trade_id, fee_type, amount_lamports, description FROM fees_log ORDER BY rowid", {}));
  ASSERT_TRUE(rows.ok()) << rows.error();
  // The rows come in the order of the loop, buy first. The buy is booked under the signature from
  // the swap API's answer, the sale under the id that sell() passes.
  EXPECT_EQ(*rows, (std::vector<json>{
                       {{"trade_id", landed_failed["signature"]}, {"fee_type", "Network"}, {"amount_lamports", "27500"},
                        {"description", "Network fee"}},
                       {{"trade_id", "trade-1"}, {"fee_type", "Network"}, {"amount_lamports", "27500"},
                        {"description", "Network fee"}}}));
  const auto stats = runtime::block_on(service->get_stats("default"));
  ASSERT_TRUE(stats.ok()) << stats.error();
  // Two fees of 27500 lamports, one for each direction.
  EXPECT_EQ(stats->total_fees_lamports, "55000");
  EXPECT_THAT(refresh_events(), IsEmpty()) << "nothing was swapped";
}

// Each price tick asks the buy engine's gate before it buys, as a buy pass
// does: inside the failure's cooldown no tick reaches the swap API again.
TEST_F(RealBuySellTest, AFailedOrderIsNotAskedForAgainOnTheNextTicks) {
  // The spread check's quote passes; the order after it fails, and so would
  // every quote after that.
  api_.answer_in_turn(Route::Order, {order(), FakeResponse::text("down", 500)});
  // The same mint is used on every tick, because the cooldown under test is kept for the mint.
  const std::string mint = test::mint(0x7f);
  for (int tick = 0; tick < 5; ++tick) {
    // The first tick uses up the quote and the failing order. The ticks at 10, 20, 30 and 40 s
    // fall within the 60 s cooldown, so the gate stops them before buy() is called.
    if (cooldown(mint) == "allowed") EXPECT_FALSE(buy(mint, 0.05).ok());
    wall_.advance(std::chrono::seconds(10));
  }
  EXPECT_EQ(api_.requests(Route::Order).size(), 2u) << "one quote and one order";
  // The loop has already moved the clock by 50 s; 20 more make 70 s, past the 60 s cooldown.
  wall_.advance(std::chrono::seconds(20));
  EXPECT_EQ(cooldown(mint), "allowed") << "the cooldown runs out";
}

TEST_F(RealBuySellTest, AFailingRefreshLeavesTheBuysAnswer) {
  // Empty settings leave no RPC endpoint, so the balance refresh fails after the swap has landed.
  // The buy must still answer its signature, since the tokens are already bought; the failure goes
  // only to the log.
  write_settings("");
  api_.answer(Route::Order, order());
  answer_execute_success("5sig");
  const runtime::Result<json> answer = buy(test::mint(0x32), 0.05, true);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["signature"], "5sig");
  EXPECT_TRUE(log_.contains("⚠️ [BALANCE-UPDATE-POST-TRADE] Failed to fetch RPC balance: No RPC endpoints configured."));
}

// The chain cannot be asked for the wallet's balance here (the provider
// knows no getTokenAccountsByOwner): the stored decimals price the sale.
TEST_F(RealBuySellTest, SellUsesTheTokensDecimalsAndAsksForSol) {
  struct Case {
    std::optional<std::uint8_t> decimals;
    double amount;
    const char* raw;
  };
  // Raw units are the amount times ten to the power of the decimals. 2.5 at 6 decimals is 2500000,
  // and 1.23456789 is 1234567.89, rounded to 1234568. 0.0000001 is a tenth of a unit and becomes
  // 0. 1e14 would be 1e20, above the unsigned 64-bit range, so it stops at the largest value.
  const Case cases[] = {
      {6, 2.5, "2500000"},
      // Nearest, not truncated: the amount read back from base units.
      {6, 1.23456789, "1234568"},
      {9, 1000000007 / 1e9, "1000000007"},
      {6, 0.0000001, "0"},
      {6, 1e14, "18446744073709551615"},
  };
  std::uint8_t byte = 0x40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    const std::string mint = test::mint(++byte);
    // Stored under this case's own mint, so the decimals of one case cannot price the sale of
    // another.
    if (c.decimals) store_token_decimals(mint, *c.decimals);
    api_.clear_requests();
    log_.clear();
    api_.answer(Route::Order, order());
    answer_execute_success("6sig");
    const runtime::Result<json> answer = sell(mint, c.amount);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(ordered_amount(), c.raw);
    const auto asked = api_.requests(Route::Order);
    ASSERT_EQ(asked.size(), 1u);
    // The start of the query fixes the direction, token in and SOL out; its end names the wallet
    // as the close authority.
    EXPECT_THAT(asked[0].query, ::testing::StartsWith("inputMint=" + mint + "&outputMint=" + std::string(kSol)));
    EXPECT_THAT(asked[0].query, ::testing::EndsWith("&closeAuthority=" + taker_));
    const std::string text = answer->dump();
    EXPECT_THAT(text, ::testing::EndsWith(
                          R"("provider":"Jupiter Ultra API v3","signature":"6sig","success":true,"trade_id":"trade-1"})"));
  }
  EXPECT_THAT(rpc_.calls("getBalance"), IsEmpty()) << "a sale leaves the refresh to its caller";
  // No decimals known: no sale on a guess.
  api_.clear_requests();
  // The loop used the mints 0x41 to 0x45, so this one has no metadata row; the sale is refused
  // before an order is sent.
  const std::string unknown = test::mint(0x4f);
  const runtime::Result<json> refused = sell(unknown, 0.25);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Token decimals of " + unknown + " unknown - not selling on a guess");
  EXPECT_THAT(api_.requests(Route::Order), IsEmpty());
}

// With the wallet's balance read from the chain: a whole sale asks for the
// exact integer balance, a step for no more than it, on the chain's
// decimals whatever the metadata row says.
TEST_F(RealBuySellTest, ASaleNeverAsksForMoreThanTheWalletHolds) {
  struct Case {
    const char* name;
    double amount;
    trading::RealSaleSize size;
    std::optional<std::string> held;
    const char* raw;  // nullptr: refused before any order
  };
  // All sends the integer balance whatever the amount: 1.0 at 9 decimals would be 1000000000, yet
  // 1000000007 is ordered. UpTo takes the smaller value: 5000 tokens at 6 decimals are 5000000000
  // and are cut to the 1000000 held, while 0.5 is 500000 and fits. A balance of 0 is refused, but
  // a missing account falls back to the stored 9 decimals, so 2.5 becomes 2500000000.
  const Case cases[] = {
      {"whole balance that no double round-trips", 1.0, trading::RealSaleSize::All, "1000000007", "1000000007"},
      {"whole balance, the trade's amount far off", 1000.0, trading::RealSaleSize::All, "754586335", "754586335"},
      {"step above the balance", 5000.0, trading::RealSaleSize::UpTo, "1000000", "1000000"},
      {"step below the balance", 0.5, trading::RealSaleSize::UpTo, "1000000000", "500000"},
      {"an emptied account", 1.0, trading::RealSaleSize::All, "0", nullptr},
      // A provider behind a fresh buy: the stored decimals price the amount.
      {"no account in sight", 2.5, trading::RealSaleSize::All, std::nullopt, "2500000000"},
  };
  std::uint8_t byte = 0x90;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mint = test::mint(++byte);
    // Stored as 9 although the chain mostly reports 6 below: 0.5 tokens would be 500000000 on the
    // stored value, so the expected 500000 shows that the chain's decimals win.
    store_token_decimals(mint, 9);
    // The chain's decimals depend on the case's name: the row whose name contains "double" gets 9
    // and the others 6. Renaming a row can therefore change what it tests.
    const int decimals = std::string(c.name).find("double") != std::string::npos ? 9 : 6;
    answer_holding(c.held, decimals);
    api_.clear_requests();
    api_.answer(Route::Order, order());
    answer_execute_success("6sig");
    const runtime::Result<json> answer = sell(mint, c.amount, c.size);
    if (!c.raw) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), "The wallet holds no " + mint + " tokens");
      // An emptied account is refused from the balance alone, without asking for an order.
      EXPECT_THAT(api_.requests(Route::Order), IsEmpty());
      continue;
    }
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(ordered_amount(), c.raw);
  }
  const auto asked = rpc_.calls("getTokenAccountsByOwner");
  ASSERT_FALSE(asked.empty());
  // The first parameter is the wallet as owner, the third the parsed encoding.
  EXPECT_EQ(asked[0].params[0], taker_);
  EXPECT_EQ(asked[0].params[2], json({{"encoding", "jsonParsed"}}));
}

// Ticks asking for a sale the wallet cannot pay for: one retry on the
// balance read again, then a pause without requests.
TEST_F(RealBuySellTest, ASaleRefusedForFundsIsRetriedOnceThenPaused) {
  const std::string mint = test::mint(0x9f);
  answer_holding("1000000", 6);
  // This answer stays in place for all four ticks, so the retry fails in the same way as the first
  // try.
  api_.answer(Route::Order, order({{"errorCode", 1}, {"errorMessage", "Insufficient funds"}, {"transaction", ""}}));
  for (int tick = 0; tick < 4; ++tick) {
    const runtime::Result<json> refused = sell(mint, 5.0);
    ASSERT_FALSE(refused.ok());
    // The first tick sends the order, reads the balance again and retries once. The later ticks
    // get the pause message at once, as the wall clock has not moved.
    if (tick > 0) {
      EXPECT_EQ(refused.error(),
                "Sales of " + mint + " paused for 60s: the wallet could not pay for the last one");
    }
  }
  // Both orders belong to the first tick; the three paused ticks added none.
  EXPECT_EQ(api_.requests(Route::Order).size(), 2u);
  EXPECT_EQ(rpc_.calls("getTokenAccountsByOwner").size(), 2u) << "the balance read for each try";
  // Exactly 60 s is enough to end the pause. The sale then asks for 5.0 tokens, 5000000 units, and
  // is cut to the 1000000 the wallet holds.
  wall_.advance(std::chrono::seconds(60));
  api_.answer(Route::Order, order());
  answer_execute_success("6sig");
  const runtime::Result<json> sold = sell(mint, 5.0);
  ASSERT_TRUE(sold.ok()) << sold.error();
  EXPECT_EQ(ordered_amount(), "1000000");
}

TEST_F(RealBuySellTest, ASwapLandedWithoutASignatureAnswersTheSignedTransactionsOwn) {
  // Only the sale needs decimals, because a buy is priced in SOL.
  store_token_decimals(test::mint(0x50), 6);
  for (const bool selling : {false, true}) {
    SCOPED_TRACE(selling ? "sell" : "buy");
    api_.clear_requests();
    api_.answer(Route::Order, order());
    // The API reports success but names no signature, so the answer has to take it from the
    // transaction that the wallet signed and sent for execution.
    api_.answer(Route::Execute, FakeResponse::text(R"({"status":"Success"})"));
    const runtime::Result<json> answer = selling ? sell(test::mint(0x50), 1.0) : buy(test::mint(0x51), 0.05, true);
    ASSERT_TRUE(answer.ok()) << answer.error();
    const std::string signed_signature = api_.executed_signature();
    // Without this guard two empty strings would compare as equal.
    ASSERT_FALSE(signed_signature.empty());
    EXPECT_EQ((*answer)["signature"], signed_signature);
  }
}

TEST_F(RealBuySellTest, ALandedSwapWithNoSignatureAtAllIsAnError) {
  // A missing signature and an empty one must end in the same error, since neither identifies a
  // transaction.
  for (const std::optional<std::string>& signature : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(signature ? "empty" : "none");
    // Built by hand and passed straight to swap_result, because a swap through the API fake would
    // still have the signed transaction's signature to fall back on.
    swap::jupiter_ultra::UltraSwapOutcome landed{true, signature, std::nullopt, json::object()};
    const runtime::Result<json> answer = trading::swap_result("REAL-SELL-JUPITER", std::move(landed));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "No transaction signature");
  }
  EXPECT_TRUE(log_.contains("❌ [REAL-SELL-JUPITER] Transaction reported successful without a signature"));
}

TEST_F(RealBuySellTest, TheAutomaticBuyReachesTheRealBuyWithoutAStandIn) {
  api_.answer(Route::Order, order());
  answer_execute_success("8sig");
  // The last argument skips the spread check, so the single order answer prepared above is enough.
  const runtime::Result<json> answer = run(trading::buy_real(test::mint(0x60), "TKN", "Token", 0.05, 0.00001, true));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["signature"], "8sig");
}

// The commands as the bridge delivers them.
class RealTradingCommandsTest : public RealBuySellTest {
 protected:
  RealTradingCommandsTest() : dispatcher_(commands::spawn_on_runtime) { add_real_trading_commands(dispatcher_); }

  json call(const std::string& command, json args) {
    std::promise<shell::Answer> answered;
    auto answer = answered.get_future();
    // The handle is empty: these commands are called without a shell core behind them.
    shell::Call c{command, std::move(args), "main", shell::AppHandle(nullptr),
                  shell::Reply(command, [&answered](const shell::Answer& a) { answered.set_value(a); })};
    EXPECT_TRUE(dispatcher_.invoke(c));
    ::testing::internal::CaptureStdout();
    // The command's own waits run on the fake clock, which nothing else moves here. Once there is
    // one sleeper more than the idle ones, the clock jumps by 500 ms; without that a command that
    // sleeps would never answer.
    while (answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (clock_.wait_for_sleepers(kIdleSleepers + 1, std::chrono::milliseconds(1))) {
        clock_.advance(std::chrono::milliseconds(500));
      }
    }
    ::testing::internal::GetCapturedStdout();
    const shell::Answer a = answer.get();
    return a.ok() ? json{{"ok", json::parse(a.text())}} : json{{"err", a.text()}};
  }
  // Skips the spread check, so one prepared order is enough; a test that wants the check has to
  // change that key.
  json buy_args() const {
    return {{"mint", test::mint(0x50)}, {"symbol", "TKN"}, {"name", "Token"}, {"amountSol", 0.05},
            {"currentPrice", 0.00001}, {"skipSpreadCheck", true}};
  }
  json sell_args() const {
    return {{"mint", test::mint(0x50)}, {"symbol", "TKN"},        {"name", "Token"},
            {"amountTokens", 2.5},      {"currentPrice", 0.00001}, {"tradeId", "t-9"}};
  }

  commands::Dispatcher dispatcher_;
};

TEST_F(RealTradingCommandsTest, AKeySentAsAnArgumentIsRefusedAndTheWalletsKeysAreUsed) {
  for (const char* command : {"execute_real_buy_trade", "execute_real_sell_trade"}) {
    SCOPED_TRACE(command);
    // Otherwise complete arguments, so the added key is the only reason for the refusal.
    json args = std::string(command) == "execute_real_buy_trade" ? buy_args() : sell_args();
    args["privateKey"] = private_key_text();
    EXPECT_EQ(call(command, args), json({{"err", trading::kKeyArgumentRefused}}));
  }
  EXPECT_EQ(api_.request_count(), 0u);

  api_.answer(Route::Order, order());
  answer_execute_success("7sig");
  json args = buy_args();
  // A null privateKey counts as not sent, so the command goes on. The publicKey argument names a
  // different address, yet the order's taker must be the unlocked wallet's own.
  args["privateKey"] = nullptr;
  args["publicKey"] = test::mint(0x77);
  const json bought = call("execute_real_buy_trade", args);
  ASSERT_TRUE(bought.contains("ok")) << bought;
  EXPECT_EQ(bought["ok"]["signature"], "7sig");
  ASSERT_EQ(api_.requests(Route::Order).size(), 1u);
  EXPECT_THAT(api_.requests(Route::Order)[0].query, HasSubstr("&taker=" + taker_));
  // Stored only now, because the buy of the same mint does not need it and the sale would be
  // refused without it.
  store_token_decimals(test::mint(0x50), 6);
  const json sold = call("execute_real_sell_trade", sell_args());
  EXPECT_EQ(sold["ok"]["trade_id"], "t-9") << sold;
}

TEST_F(RealTradingCommandsTest, ArgumentsAreReadByTheirCamelCaseKeys) {
  json args = buy_args();
  // The amount is still sent, but under its snake-case name; the command must report the
  // camel-case key as missing and not accept the other spelling.
  args.erase("amountSol");
  args["amount_sol"] = 0.05;
  EXPECT_EQ(call("execute_real_buy_trade", args),
            json({{"err", "invalid args `amountSol` for command `execute_real_buy_trade`: command "
                          "execute_real_buy_trade missing required key amountSol"}}));

  // A null skipSpreadCheck runs the check.
  api_.answer_in_turn(Route::Order, {FakeResponse::text("down", 500)});
  // Fresh arguments, as the first part removed amountSol. The one prepared answer fails, and the
  // error names the buy quote and not the order, which shows that null did not skip the check.
  args = buy_args();
  args["skipSpreadCheck"] = nullptr;
  const json refused = call("execute_real_buy_trade", args);
  EXPECT_THAT(refused.value("err", ""), HasSubstr("Spread check failed (Buy quote failed: down)")) << refused;
}

}  // namespace
}  // namespace quorvel::commands
