// The Ultra buy and sell exchanges against the swap API fake, with the RPC
// fake as the chain that settles a lost execute answer.
#include "swap/jupiter_ultra/ultra_swap.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "helius_rpc_fixture.hpp"
#include "solana/base64.hpp"
#include "solana/pubkey.hpp"
#include "support/chain_transaction.hpp"
#include "support/peer_answers.hpp"
#include "swap/wallet_keys.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using fakes::FakeResponse;
using fakes::RpcAnswer;
using fakes::SwapApi;
using nlohmann::json;
using test::Route;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

// The mint of wrapped SOL: the input side of a buy and the output side of a sell.
constexpr std::string_view kSwapSol = "So11111111111111111111111111111111111111112";

// Shapes a getSignatureStatuses answer for one signature. A null entry is how the RPC says it does
// not know the signature.
RpcAnswer signature_status(const json& entry) {
  return RpcAnswer::result({{"context", {{"slot", 9}}}, {"value", json::array({entry})}});
}
// A status entry with a null err means the transaction succeeded; passing an err object makes it
// one that reached this level but failed.
RpcAnswer confirmation(const char* level, const json& err = nullptr) {
  return signature_status({{"confirmationStatus", level}, {"err", err}, {"slot", 9}});
}

// Runs whole exchanges against the two fakes. A test scripts the order and execute answers, calls
// buy() or sell(), then checks the outcome, the printed lines and the requests the fakes saw.
// Exchange pairs the result with those lines.
class UltraSwapTest : public test::HeliusRpcTest {
 protected:
  using Exchange = std::pair<runtime::Result<UltraSwapOutcome>, std::vector<std::string>>;

  UltraHttpClient ultra() const {
    net::HttpClientOptions options;
    options.timeout = 30s;
    return {net::HttpClient(options), api_.ultra_url()};
  }
  // The clock moves 3 s whenever the exchange sleeps (the chain check's pauses).
  Exchange buy(std::optional<Referral> referral = std::nullopt) {
    // Spends 50,000,000 lamports, which is 0.05 SOL. The taker address and the private key text
    // come from the same pair, so the signature can be checked against the taker.
    return printed_on_clock(
        execute_ultra_buy(ultra(), mint_, 50'000'000, taker_, wallet::SecretText(key_), std::move(referral)), 3s);
  }
  // Sells 2,500,000 raw units of the token, with no referral.
  Exchange sell() {
    return printed_on_clock(execute_ultra_sell(ultra(), mint_, 2'500'000, taker_, wallet::SecretText(key_), {}), 3s);
  }
  // No requests seen yet, and a new chain (the RPC fake as HELIUS_RPC_URL)
  // answering these signature statuses in turn.
  void fresh_exchange(const std::vector<RpcAnswer>& statuses) {
    api_.clear_requests();
    // The new fake has to exist before the settings are written, because its URL goes into them.
    // Replacing it also drops the recorded calls and scripted answers of the previous case, so
    // call counts start from zero.
    rpc_.emplace();
    write_settings("HELIUS_RPC_URL=" + rpc_->url("/?api-key=SECRETKEY") + "\n");
    if (!statuses.empty()) rpc_->answer_in_turn("getSignatureStatuses", statuses);
  }
  // Lays the given fields over the fake's usual order answer, so a test names only what differs.
  // The usual answer holds an unsigned transaction for this wallet.
  void answer_order(const json& fields = json::object()) {
    api_.answer(test::Route::Order, FakeResponse::text(SwapApi::order_answer(pair_.public_key(), fields).dump()));
  }
  // The transaction the execute call carried, and its first signature. The
  // HTTP client sends a request again once when a reused connection closes
  // without an answer; any repeat must carry the same signed transaction.
  solana::Bytes executed_transaction() const {
    const auto asked = api_.requests(test::Route::Execute);
    EXPECT_FALSE(asked.empty());
    // The EXPECT above does not stop the function, so this return keeps asked[0] from being read
    // on an empty list.
    if (asked.empty()) return {};
    for (const auto& again : asked) EXPECT_EQ(again.body, asked[0].body);
    return solana::base64_decode(asked[0].json()["signedTransaction"].get<std::string>()).value();
  }
  std::string executed_signature() const {
    // Called for its checks alone: an execute request was made, and any repeat carried the same
    // body.
    executed_transaction();
    return api_.executed_signature();
  }

  // Members are initialised in the order they are declared, so the pair must stay ahead of the key
  // text and the address made from it.
  const solana::Keypair pair_ = test::wallet();
  const std::string key_ = test::private_key_text(pair_);
  const std::string taker_ = solana::to_base58(pair_.public_key());
  const std::string mint_ = test::mint_address();
  fakes::SwapApi api_;
};

// Follows one successful buy from end to end: the order query, the signed bytes, the execute body,
// the outcome and the printed lines.
TEST_F(UltraSwapTest, BuyOrdersSignsWithTheWalletKeyAndExecutes) {
  answer_order();
  const std::string executed =
      R"({"status":"Success","signature":"5sig","totalInputAmount":"50000000","totalOutputAmount":"2500000000"})";
  api_.answer(test::Route::Execute, FakeResponse::text(executed));
  const std::string referrer = test::mint_address(0x33);
  const auto [outcome, lines] = buy(Referral{referrer, 50});

  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_TRUE(outcome->success);
  EXPECT_EQ(outcome->signature, "5sig");
  EXPECT_FALSE(outcome->error);
  ASSERT_TRUE(outcome->details);
  // Looking for the text with rfind at position 0 is a prefix test, so the details must open with
  // the execution part.
  EXPECT_EQ(outcome->details->dump().rfind(R"({"execution":{)", 0), 0u) << "execution before order";
  EXPECT_EQ((*outcome->details)["order"]["requestId"], "req-0001");
  EXPECT_EQ((*outcome->details)["execution"]["totalInputAmount"], "50000000");

  const auto orders = api_.requests(test::Route::Order);
  ASSERT_EQ(orders.size(), 1u);
  // The whole query is compared, so the parameter order counts as well as the values. The referral
  // pair comes last.
  EXPECT_EQ(orders[0].query, "inputMint=" + std::string(kSwapSol) + "&outputMint=" + mint_ + "&amount=50000000&taker=" +
                                 taker_ + "&referralAccount=" + referrer + "&referralFee=50");
  const auto asked = api_.requests(test::Route::Execute);
  // Exactly one execute call, and it repeats the order answer's requestId, which ties the signed
  // transaction to its order.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_THAT(asked[0].body, ::testing::StartsWith(R"({"signedTransaction":")"));
  EXPECT_THAT(asked[0].body, ::testing::EndsWith(R"(","requestId":"req-0001"})"));

  // The wallet's key signed the order's message, unchanged.
  const solana::Bytes wire = executed_transaction();
  // A transaction with one signature starts with a count byte and 64 signature bytes, so the
  // message begins at offset 1 + 64 = 65. The offsets below rest on there being a single signer.
  const solana::Bytes order_wire =
      solana::base64_decode(SwapApi::unsigned_transaction(pair_.public_key())).value();
  // Equal sizes mean the signature was written into the space left for it instead of being added
  // to the front.
  ASSERT_EQ(wire.size(), order_wire.size());
  const solana::Bytes message(order_wire.begin() + 65, order_wire.end());
  EXPECT_EQ(solana::Bytes(wire.begin() + 65, wire.end()), message);
  solana::Signature signature{};
  std::copy(wire.begin() + 1, wire.begin() + 65, signature.begin());
  // Checking against the wallet's public key shows that the key really signed this message, which
  // equal message bytes alone would not show.
  EXPECT_TRUE(test::tweetnacl_verifies(pair_.public_key(), message, signature));

  ASSERT_GE(lines.size(), 7u);
  EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 6),
              ElementsAre("🔵 [JUPITER-ULTRA] ========== BUY ORDER REQUEST ==========",
                          "🔵 [JUPITER-ULTRA] Input: " + std::string(kSwapSol) + " | Output: " + mint_,
                          "🔵 [JUPITER-ULTRA] Amount: 50000000 lamports (0.05 SOL)", "🔵 [JUPITER-ULTRA] Taker: " + taker_,
                          "📡 [JUPITER-ULTRA] Requesting order quote...",
                          "📦 [JUPITER-ULTRA] RAW ORDER RESPONSE FROM JUPITER:"));
  EXPECT_THAT(std::vector(lines.begin() + 7, lines.end()),
              ElementsAre("✅ [JUPITER-ULTRA] Order quote received", "📊 [JUPITER-ULTRA] Expected output: 2500000000 tokens",
                          "📊 [JUPITER-ULTRA] Price impact: Some(-0.12)%", "📊 [JUPITER-ULTRA] Fee: 10 bps",
                          "📊 [JUPITER-ULTRA] Gasless: false", "✍️  [JUPITER-ULTRA] Signing transaction...",
                          "✅ [JUPITER-ULTRA] Transaction signed successfully",
                          "📡 [JUPITER-ULTRA] Executing transaction...",
                          "📦 [JUPITER-ULTRA] RAW EXECUTE RESPONSE FROM JUPITER:", executed,
                          "✅ [JUPITER-ULTRA] Transaction executed successfully!", "🔗 [JUPITER-ULTRA] Signature: 5sig",
                          R"(📥 [JUPITER-ULTRA] Input amount: Some("50000000"))",
                          R"(📤 [JUPITER-ULTRA] Output amount: Some("2500000000"))",
                          "🔗 [JUPITER-ULTRA] View: https://explorer.solana.com/tx/5sig"));
}

// Compared with a buy, the two mints change places, the amount is in token units, and
// closeAuthority names the taker. No referral parameters appear, since sell() passes none.
TEST_F(UltraSwapTest, SellAsksForSolAndHasTheEmptiedAccountClosedToTheTaker) {
  answer_order();
  api_.answer(test::Route::Execute,
              FakeResponse::text(R"({"status":"Success","signature":"6sig","totalOutputAmount":"2500000000"})"));
  const auto [outcome, lines] = sell();
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_TRUE(outcome->success);
  const auto orders = api_.requests(test::Route::Order);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].query, "inputMint=" + mint_ + "&outputMint=" + std::string(kSwapSol) + "&amount=2500000&taker=" +
                                 taker_ + "&closeAuthority=" + taker_);
  // Only the presence of these lines is checked, not their order. The SOL figures come from
  // 2500000000 lamports / 1,000,000,000 = 2.5.
  for (const std::string line :
       {"🟠 [JUPITER-ULTRA] ========== SELL ORDER REQUEST ==========", "🟠 [JUPITER-ULTRA] Amount: 2500000 raw units",
        "📦 [JUPITER-ULTRA-SELL] RAW ORDER RESPONSE FROM JUPITER:",
        "📊 [JUPITER-ULTRA] Expected output: 2500000000 lamports (2.5 SOL)",
        "📦 [JUPITER-ULTRA-SELL] RAW EXECUTE RESPONSE FROM JUPITER:",
        R"(📤 [JUPITER-ULTRA] Output amount: Some("2500000000") lamports)", "💰 [JUPITER-ULTRA] Received: 2.5 SOL"}) {
    EXPECT_THAT(lines, Contains(line));
  }
}

// A refusal can surface in two ways: as an outcome with success false and an error text, or as a
// failed Result. Each row fills in one of the two error columns and leaves the other empty.
TEST_F(UltraSwapTest, RefusedOrdersAreNeitherSignedNorExecuted) {
  struct Case {
    const char* name;
    FakeResponse order;
    bool sell;
    const char* outcome_error;   // empty: an exchange error
    const char* exchange_error;  // empty: an outcome
    const char* balance_line;    // empty: no balance block
  };
  // A refused order has no transaction to sign: "" beside its error, as the
  // API sends it, or none.
  const auto order = [this](json fields) {
    // Only a missing key is filled with "", so a row that sets the transaction to null keeps its
    // null. That difference matters: without any error fields, null ends in an exchange error and
    // "" in an outcome.
    if (!fields.contains("transaction")) fields["transaction"] = "";
    return FakeResponse::text(SwapApi::order_answer(pair_.public_key(), fields).dump());
  };
  // The presence of a code decides, not its value: code 0 still gives JUPITER_ERROR_0. Code 7
  // without a message falls back to "Unknown Jupiter error", and a message without a code is
  // passed on as it is, without a prefix. Only codes 1 and 2 expect the balance block, tagged
  // -SELL on a sale.
  const Case cases[] = {
      {"code 1", order({{"errorCode", 1}, {"errorMessage", "x"}}), false, "JUPITER_ERROR_1: x", "",
       "🚨 [JUPITER-ULTRA] CRITICAL BALANCE ERROR - System should stop trading!"},
      {"code 2 on a sale", order({{"errorCode", 2}, {"errorMessage", "x"}}), true, "JUPITER_ERROR_2: x", "",
       "🚨 [JUPITER-ULTRA-SELL] CRITICAL BALANCE ERROR - System should stop trading!"},
      {"code 3", order({{"errorCode", 3}, {"errorMessage", "x"}}), false, "JUPITER_ERROR_3: x", "", ""},
      {"code 0", order({{"errorCode", 0}, {"errorMessage", "z"}}), false, "JUPITER_ERROR_0: z", "", ""},
      {"code 7 alone, no transaction", order({{"errorCode", 7}, {"transaction", nullptr}}), false,
       "JUPITER_ERROR_7: Unknown Jupiter error", "", ""},
      {"message alone", order({{"errorMessage", "y"}}), false, "y", "", ""},
      {"no transaction", order({{"transaction", nullptr}}), false, "", "No transaction returned from order", ""},
      {"empty transaction", order({}), false, "Empty transaction returned", "", ""},
      {"rate limited", FakeResponse::text("b", 429), false, "",
       "Order request failed: HTTP 429 Too Many Requests - b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake is shared by all rows, so earlier requests must be forgotten before this row's are
    // counted.
    api_.clear_requests();
    api_.answer(test::Route::Order, c.order);
    const auto [outcome, lines] = c.sell ? sell() : buy();
    EXPECT_THAT(api_.requests(test::Route::Execute), IsEmpty());
    EXPECT_EQ(api_.requests(test::Route::Order).size(), 1u) << "no retry";
    EXPECT_THAT(lines, Not(Contains("✍️  [JUPITER-ULTRA] Signing transaction...")));
    if (*c.exchange_error != '\0') {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error(), c.exchange_error);
      // A failed Result has no outcome to look into, so the checks below do not apply to it.
      continue;
    }
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_FALSE(outcome->success);
    EXPECT_FALSE(outcome->signature);
    EXPECT_EQ(outcome->error, c.outcome_error);
    ASSERT_TRUE(outcome->details);
    // For a refused order the details are the order answer itself, with requestId at the top
    // level. After a landed swap the same answer sits under the "order" key.
    EXPECT_EQ((*outcome->details)["requestId"], "req-0001") << "the order answer";
    if (*c.balance_line != '\0') {
      EXPECT_THAT(lines, Contains(c.balance_line));
      EXPECT_THAT(lines, Contains("   Action required: Add more SOL to wallet or reduce trade amounts"));
    } else {
      EXPECT_THAT(lines, Not(Contains(HasSubstr("CRITICAL BALANCE ERROR"))));
    }
  }
}

// The API's message beside a transaction is for showing: the order goes on.
TEST_F(UltraSwapTest, AnOrderWithAMessageAndATransactionIsSignedAndExecuted) {
  // The same code 3 refuses an order when the transaction is empty. Here the usual transaction is
  // kept, so the code and message become a printed note.
  answer_order({{"errorMessage", "Price impact is high"}, {"errorCode", 3}});
  api_.answer(test::Route::Execute, FakeResponse::text(R"({"status":"Success","signature":"5sig"})"));
  const auto [outcome, lines] = buy();
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_TRUE(outcome->success);
  EXPECT_EQ(api_.requests(test::Route::Execute).size(), 1u);
  EXPECT_THAT(lines, Contains("⚠️ [JUPITER-ULTRA] Order note (code 3): Price impact is high"));
}

TEST_F(UltraSwapTest, OnlyTheExactStatusSuccessIsALandedSwap) {
  // The signed transaction's own signature, read from the execute call.
  const std::string kSigned = "<signed>";
  struct Case {
    const char* answer;
    bool success;
    std::optional<std::string> signature;
    std::optional<std::string> error;
  };
  // A Failed or lower-case status reports only the signature the answer gave, so none given means
  // none reported. A Success with a missing or empty signature falls back to the one on the signed
  // transaction.
  const Case cases[] = {
      {R"({"status":"Failed","error":"e","signature":"7sig"})", false, "7sig", "e"},
      {R"({"status":"success"})", false, std::nullopt, std::nullopt},
      {R"({"status":"Failed"})", false, std::nullopt, std::nullopt},
      {R"({"status":"Success"})", true, kSigned, std::nullopt},
      {R"({"status":"Success","signature":""})", true, kSigned, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    answer_order();
    api_.answer(test::Route::Execute, FakeResponse::text(c.answer));
    const auto [outcome, lines] = buy();
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome->success, c.success);
    // The signed transaction's signature is known only after the exchange has run, so the marker
    // from the table is swapped for it here.
    EXPECT_EQ(outcome->signature, c.signature == kSigned ? executed_signature() : c.signature);
    EXPECT_EQ(outcome->error, c.error);
    ASSERT_TRUE(outcome->details);
    // When the swap did not land, the details are the execute answer itself and the last printed
    // line shows its error, as Some("e") or as None.
    if (!c.success) {
      EXPECT_EQ((*outcome->details)["status"], json::parse(c.answer)["status"]) << "the execute answer";
      EXPECT_EQ(lines.back(), "❌ [JUPITER-ULTRA] Transaction failed: " +
                                  std::string(c.error ? "Some(\"" + *c.error + "\")" : "None"));
    }
    EXPECT_THAT(rpc_->calls(), IsEmpty()) << "an answer needs no look at the chain";
  }
}

// An execute answer that is dropped, an HTTP error or unreadable leaves open whether the swap was
// sent on, so the signature is looked up on chain. Landing, failing on chain and never being seen
// lead to three different results.
TEST_F(UltraSwapTest, ALostExecuteAnswerIsSettledOnChainBeforeAnythingIsCalledFailed) {
  struct Case {
    const char* name;
    FakeResponse execute;
    // Given out one per call, with the last one repeated: the "never seen" row scripts a single
    // null for 31 calls.
    std::vector<RpcAnswer> statuses;
    bool landed;
    const char* error;  // of the outcome, or of the exchange when `unknown`
    bool unknown;
  };
  const json failed_instruction = json::parse(R"({"InstructionError":[0,{"Custom":1}]})");
  // In the first row null and "processed" do not settle the swap, so it takes a third call to
  // reach "confirmed". "finalized" settles it at once. A "confirmed" entry with an err settles it
  // too, but as a failure.
  const Case cases[] = {
      {"dropped, then confirmed", FakeResponse::dropped(),
       {signature_status(nullptr), confirmation("processed"), confirmation("confirmed")}, true, "", false},
      {"502, finalized", FakeResponse::text("bad gateway", 502), {confirmation("finalized")}, true, "", false},
      {"unreadable, failed on chain", FakeResponse::text("<html>"), {confirmation("confirmed", failed_instruction)}, false,
       R"(Transaction failed on chain: {"InstructionError":[0,{"Custom":1}]})", false},
      {"never seen", FakeResponse::text("bad gateway", 502), {signature_status(nullptr)}, false,
       "Execute failed: HTTP 502 Bad Gateway - bad gateway. Transaction ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_exchange(c.statuses);
    answer_order();
    api_.answer(Route::Execute, c.execute);
    const auto [outcome, lines] = buy();
    const std::string signature = executed_signature();
    ASSERT_FALSE(signature.empty());
    const auto asked = rpc_->calls("getSignatureStatuses");
    ASSERT_FALSE(asked.empty());
    // The lookup asks for the signature the wallet put on the transaction, as there was no answer
    // to take one from. It searches the transaction history too, not just recent statuses.
    EXPECT_EQ(asked[0].params, json::array({json::array({signature}), {{"searchTransactionHistory", true}}}));
    if (c.unknown) {
      ASSERT_FALSE(outcome.ok());
      EXPECT_THAT(outcome.error(), ::testing::StartsWith(c.error));
      EXPECT_THAT(outcome.error(), HasSubstr(signature + " may still land (not seen on chain within 90 s)"));
      // The signature must be recoverable from the error text even after a caller has put its own
      // words in front.
      EXPECT_EQ(unsettled_swap_signature("Jupiter Ultra API error: " + outcome.error()), signature);
      // One call at the start and one after each 3 s pause up to 90 s: 90 / 3 + 1 = 31.
      EXPECT_EQ(asked.size(), 31u) << "asked every 3 s for the whole window";
      continue;
    }
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome->success, c.landed);
    EXPECT_EQ(outcome->signature, signature);
    // The lookup stops at the first status that settles the swap, so each scripted answer is used
    // exactly once.
    EXPECT_EQ(asked.size(), c.statuses.size());
    if (c.landed) {
      EXPECT_FALSE(outcome->error);
      ASSERT_TRUE(outcome->details);
      // No execute answer was read, so that part is null while the order part is still filled in.
      EXPECT_TRUE((*outcome->details)["execution"].is_null());
      EXPECT_EQ((*outcome->details)["order"]["requestId"], "req-0001");
      EXPECT_THAT(lines, Contains("🔗 [JUPITER-ULTRA] View: https://explorer.solana.com/tx/" + signature));
    } else {
      EXPECT_EQ(outcome->error, c.error);
    }
  }
}

// What the execute code tells decides the next step: a swap never sent is
// ordered again at once, one reported not landed is looked up once and let
// go, an unknown one is followed on chain, a landed failure stands.
TEST_F(UltraSwapTest, TheExecuteCodeDecidesWhatFollows) {
  struct Case {
    const char* name;
    std::vector<FakeResponse> executes;
    std::vector<RpcAnswer> statuses;
    // Used for the execute calls as well, since each order here is followed by one execute.
    std::size_t orders;
    std::size_t status_calls;
    bool success;
    const char* error;  // of the outcome; of the exchange when it starts with "!"
  };
  const auto failed = [](std::int64_t code, const char* error) {
    return FakeResponse::json(SwapApi::execute_failure_2026(code, error));
  };
  const FakeResponse landed = FakeResponse::text(R"({"status":"Success","signature":"5sig","code":0})");
  const json expired = json::parse(R"({"code":-1,"error":"Order not found, it might have expired"})");
  // Code -1005, and a 400 whose body has code -1, lead to a second order without a chain lookup.
  // "expired twice" shows the limit: the single scripted answer repeats, and after the second
  // order its error becomes the outcome. Code -1000 gets one lookup, which can still turn the swap
  // into a success. Code 6001 stands without a status lookup, and -1001 is followed for all 31
  // calls.
  const Case cases[] = {
      {"expired, then landed", {failed(-1005, "Transaction expired"), landed}, {}, 2, 0, true, ""},
      {"order gone (400), then landed", {FakeResponse::json(expired, 400), landed}, {}, 2, 0, true, ""},
      {"expired twice", {failed(-1005, "Transaction expired")}, {}, 2, 0, false, "Transaction expired"},
      {"failed to land, not on chain", {failed(-1000, "Failed to land")}, {signature_status(nullptr)}, 1, 1, false,
       "Failed to land"},
      {"failed to land, yet confirmed", {failed(-1000, "Failed to land")}, {confirmation("confirmed")}, 1, 1, true, ""},
      {"program error", {failed(6001, "Slippage tolerance exceeded")}, {}, 1, 0, false, "Slippage tolerance exceeded"},
      {"unknown error", {failed(-1001, "Unknown error")}, {signature_status(nullptr)}, 1, 31, false,
       "!code -1001: Unknown error. Transaction "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_exchange(c.statuses);
    answer_order();
    // One answer for each attempt; a list of one serves both attempts when the swap is ordered
    // again.
    api_.answer_in_turn(Route::Execute, c.executes);
    const auto [outcome, lines] = sell();
    EXPECT_EQ(api_.requests(Route::Order).size(), c.orders);
    EXPECT_EQ(api_.requests(Route::Execute).size(), c.orders);
    EXPECT_EQ(rpc_->calls("getSignatureStatuses").size(), c.status_calls);
    // The "!" only marks the row as an exchange error, so the comparison starts one character
    // later. Such an error must also name the signature that may still land.
    if (c.error[0] == '!') {
      ASSERT_FALSE(outcome.ok());
      EXPECT_THAT(outcome.error(), ::testing::StartsWith(c.error + 1));
      EXPECT_TRUE(unsettled_swap_signature(outcome.error()));
      continue;
    }
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome->success, c.success);
    if (!c.success) EXPECT_EQ(outcome->error, c.error);
    // Rows with two orders must have printed why the first swap was not sent, whether or not the
    // second one landed.
    if (c.orders == 2) {
      EXPECT_THAT(lines, Contains(HasSubstr("🔁 [JUPITER-ULTRA-SELL] Swap not sent (")));
    }
  }
}

// A swap that landed and failed cost the wallet its transaction's fee: as
// the chain has it when it has the transaction and the wallet paid it,
// else as the order answer let expect it.
TEST_F(UltraSwapTest, ASwapThatLandedAndFailedCarriesTheFeeItCost) {
  struct Case {
    const char* name;
    FakeResponse execute;
    std::vector<RpcAnswer> statuses;        // for a lost answer
    json order;                             // over the order answer
    std::optional<quorvel::testing::ChainTx> chain;  // getTransaction's, for the signature asked
    std::uint64_t fee;
  };
  const json program_error = json::parse(R"({"InstructionError":[2,{"Custom":6001}]})");
  const FakeResponse landed_failed =
      FakeResponse::json(quorvel::testing::swap_api_answers("/execute", "landed on chain and failed").at(0)["body"]);
  // The first key is the account that pays the fee. The numbers agree with each other:
  // 2,000,000,000 - 27,500 = 1,999,972,500.
  const auto failed_tx = [&](const std::string& payer, const json& err) {
    quorvel::testing::ChainTx tx;
    tx.keys = {payer, mint_};
    tx.pre_balances = {2'000'000'000, 0};
    tx.post_balances = {1'999'972'500, 0};
    tx.fee = 27'500;
    tx.err = err;
    return tx;
  };
  // When the chain has the failed transaction, its fee counts only if the taker paid it, so
  // another payer gives 0. Otherwise the order is the base for an estimate: 20,000 of priority fee
  // plus the 5,000 lamports for one signature gives 25,000, and gasless gives 0. A chain record
  // without an err contradicts the execute answer, so it is not used, and the estimate is 5,000 +
  // 50,000 = 55,000.
  const Case cases[] = {
      {"fee from the chain", landed_failed, {}, json::object(), failed_tx(taker_, program_error), 27'500},
      {"another account paid", landed_failed, {}, json::object(), failed_tx(mint_, program_error), 0},
      {"not on chain yet: the order's priority fee", landed_failed, {}, {{"prioritizationFeeLamports", 20'000}},
       std::nullopt, 25'000},
      {"not on chain yet, gasless", landed_failed, {}, {{"gasless", true}}, std::nullopt, 0},
      {"the chain has it succeed: the usual priority fee", landed_failed, {}, json::object(),
       failed_tx(taker_, nullptr), 55'000},
      {"lost answer, failed on chain", FakeResponse::text("bad gateway", 502),
       {confirmation("confirmed", program_error)}, json::object(), failed_tx(taker_, program_error), 27'500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_exchange(c.statuses);
    // The signature does not exist until the exchange signs, so the handler copies it from the
    // request into the transaction it returns. A row without a chain entry answers null, the RPC's
    // reply for a transaction it does not have.
    rpc_->answer_with("getTransaction", [&c](const fakes::RpcCall& call) {
      if (!c.chain) return RpcAnswer::result(nullptr);
      quorvel::testing::ChainTx tx = *c.chain;
      tx.signature = call.params.at(0).get<std::string>();
      return RpcAnswer::result(tx.to_json());
    });
    answer_order(c.order);
    api_.answer(Route::Execute, c.execute);
    const auto [outcome, lines] = sell();
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_FALSE(outcome->success);
    // The field is optional, so an expected 0 means a known fee of nothing and would not match an
    // absent one.
    EXPECT_EQ(outcome->failed_fee_lamports, c.fee);
    EXPECT_EQ(api_.requests(Route::Order).size(), 1u) << "a landed swap is never ordered again";
    const auto asked = rpc_->calls("getTransaction");
    // The transaction is asked for once, even when the reply is null; the estimate is used instead
    // of waiting.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].params.at(0), executed_signature());
    // The "another account paid" row counts as known from the chain too, because its record has an
    // err object, even though the fee is 0.
    const std::string from_chain = c.chain && c.chain->err.is_object() ? "(from the chain)" : "taking the estimate";
    EXPECT_THAT(lines, Contains(HasSubstr(from_chain)));
  }
}

// Only a swap that landed and failed has a fee of its own to carry.
TEST_F(UltraSwapTest, NoOtherOutcomeCarriesAFailedSwapFee) {
  const FakeResponse landed = FakeResponse::text(R"({"status":"Success","signature":"5sig","code":0})");
  const FakeResponse expired = FakeResponse::json(SwapApi::execute_failure_2026(-1005, "Transaction expired"));
  // One swap that landed well and one that was never sent: neither cost a failed swap's fee, so
  // the field must be absent, not 0.
  for (const FakeResponse& execute : {landed, expired}) {
    api_.clear_requests();
    answer_order();
    api_.answer(Route::Execute, execute);
    const auto [outcome, lines] = sell();
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_FALSE(outcome->failed_fee_lamports);
  }
  EXPECT_THAT(rpc_->calls("getTransaction"), IsEmpty());
}

TEST_F(UltraSwapTest, WithoutAnRpcEndpointALostAnswerStaysUnknown) {
  // Empty settings take away the RPC endpoint, so there is no chain to ask. The error then gives
  // that reason in its parentheses, where it otherwise speaks of the 90 s window.
  write_settings("");
  answer_order();
  api_.answer(Route::Execute, FakeResponse::dropped());
  const auto [outcome, lines] = buy();
  ASSERT_FALSE(outcome.ok());
  EXPECT_THAT(outcome.error(), HasSubstr(executed_signature() + " may still land (HELIUS_RPC_URL not configured)"));
  EXPECT_EQ(unsettled_swap_signature(outcome.error()), executed_signature());
  // Any other failure names no swap that may still land.
  for (const char* other : {"Order request failed: HTTP 500 - Transaction x may still land", "Transaction failed",
                            "Transaction  may still land (x)"}) {
    // The first text has the familiar words but no reason in parentheses after them, and the third
    // has the parentheses but no signature between the words. Neither may be taken for an
    // unsettled swap.
    EXPECT_EQ(unsettled_swap_signature(other), std::nullopt) << other;
  }
}

TEST_F(UltraSwapTest, ReferralIsLeftOutUnlessBothSettingsAreSound) {
  struct Case {
    const char* account;
    const char* fee;
    bool used;
  };
  // The rows keep pointers into this string, so it has to outlive the table.
  const std::string account = test::mint_address(0x44);
  // A fee of " 0 " counts, so surrounding spaces are accepted and zero is a valid fee. An empty or
  // negative fee is refused, and so is 10001, which is past 100 % (10000 basis points). "Evil&x=1"
  // is not an address and would otherwise add a parameter to the order query.
  const Case cases[] = {
      {"", "50", false},   {account.c_str(), "50", true},   {account.c_str(), " 0 ", true},
      {"Evil&x=1", "50", false}, {account.c_str(), "", false}, {account.c_str(), "-5", false},
      {account.c_str(), "10001", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.account) + " / " + c.fee);
    ASSERT_TRUE(config::EnvStore::set(config::kReferralAccountSetting, c.account).ok());
    ASSERT_TRUE(config::EnvStore::set(config::kReferralFeeBpsSetting, c.fee).ok());
    const std::optional<Referral> referral = configured_referral();
    EXPECT_EQ(referral.has_value(), c.used);
    if (referral) EXPECT_EQ(referral->account, account);
  }
  // The settings are written through static calls and do not belong to the fixture, so they are
  // removed here to keep them from later tests. The last check also shows that unset settings give
  // no referral, just like empty ones.
  config::EnvStore::remove(config::kReferralAccountSetting);
  config::EnvStore::remove(config::kReferralFeeBpsSetting);
  EXPECT_FALSE(configured_referral());
}

}  // namespace
}  // namespace quorvel::swap::jupiter_ultra
