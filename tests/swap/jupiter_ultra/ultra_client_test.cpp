// The Ultra order request, the signing of the order's transaction (checked
// by tweetnacl, an implementation no one here wrote) and the execute call,
// against the swap API fake.
#include "swap/jupiter_ultra/ultra_client.hpp"

#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "solana/base58.hpp"
#include "solana/base64.hpp"
#include "solana/keypair.hpp"
#include "solana/transaction.hpp"
#include "swap/swap_api_fixture.hpp"
#include "swap/wallet_keys.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using fakes::FakeResponse;
using fakes::SwapApi;
using test::private_key_text;
using test::Route;
using test::tweetnacl_verifies;
using test::wallet;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr std::string_view kClientSol = "So11111111111111111111111111111111111111112";

// Sends the fake's answer through JSON text and deserialize, so the tests sign an order read the
// way a real answer is. Entries in fields replace those of the answer, which is how the refusal
// cases put in a bad transaction.
JupiterOrderResponse order_for(const solana::Pubkey& taker, const nlohmann::json& fields = nlohmann::json::object()) {
  return JupiterOrderResponse::deserialize(SwapApi::order_answer(taker, fields).dump()).value();
}

class UltraClientTest : public test::SwapApiTest {
 protected:
  // Thirty seconds is a ceiling for answers that do come; a test of an answer that never comes
  // passes a short limit to end soon.
  UltraHttpClient client(std::chrono::milliseconds timeout = 30s) {
    net::HttpClientOptions options;
    options.timeout = timeout;
    return {net::HttpClient(options), api_.ultra_url()};
  }

  const std::string mint_ = test::mint_address();
  const std::string taker_ = test::mint_address(0x22);
};

TEST_F(UltraClientTest, OrderRequestNamesItsKeysInOrderThenTheExtraOnes) {
  // The body is no order at all, which is enough: send_order_request hands back the raw HTTP
  // response without reading it.
  api_.answer(Route::Order, FakeResponse::json({{"ok", true}}));
  const UltraHttpClient ultra = client();
  OrderQuery query{std::string(kClientSol), mint_, 100000000, taker_, {{"referralFee", "50"}, {"x", "a b"}}};
  runtime::Result<net::HttpResponse> answer = runtime::block_on(send_order_request(ultra, query));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  const auto asked = api_.requests(Route::Order);
  ASSERT_EQ(asked.size(), 1u);
  // The whole query is compared, so order counts: the four fixed keys, then the extra pairs as
  // given, with values percent-encoded ("a b" becomes a%20b).
  EXPECT_EQ(asked[0].query, "inputMint=" + std::string(kClientSol) + "&outputMint=" + mint_ +
                                "&amount=100000000&taker=" + taker_ + "&referralFee=50&x=a%20b");
}

TEST_F(UltraClientTest, OrderRequestRefusesAddressesThatAreNone) {
  struct Case {
    OrderQuery query;
    const char* error;
  };
  // Pasted into the URL, such text would change the request: "Mint&taker=Evil" would add a second
  // taker key, and "So1#" would cut off all that follows. Input and output mint share one error
  // text.
  const Case cases[] = {
      {{std::string(kClientSol), "Mint&taker=Evil", 1, taker_, {}}, "Invalid mint address"},
      {{"So1#", mint_, 1, taker_, {}}, "Invalid mint address"},
      {{std::string(kClientSol), mint_, 1, "Taker/../x", {}}, "Invalid taker address"},
      {{std::string(kClientSol), mint_, 1, "", {}}, "Invalid taker address"},
  };
  const UltraHttpClient ultra = client();
  for (const Case& c : cases) {
    runtime::Result<net::HttpResponse> answer = runtime::block_on(send_order_request(ultra, c.query));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
  }
  // The addresses are checked before anything is sent.
  EXPECT_EQ(api_.request_count(), 0u);
}

TEST_F(UltraClientTest, CreatedClientWaitsFortyFiveSecondsInAll) {
  const UltraHttpClient ultra = create_ultra_http_client();
  EXPECT_EQ(ultra.http.options().timeout, 45s);
  EXPECT_EQ(ultra.http.options().connect_timeout, 45s);
}

TEST_F(UltraClientTest, SignsTheOrderAsItsOnlySignerOverTheUnchangedMessage) {
  const solana::Keypair pair = wallet();
  const JupiterOrderResponse order = order_for(pair.public_key());
  ::testing::internal::CaptureStdout();
  runtime::Result<SignedTransaction> signed_text = sign_order_transaction(order, private_key_text(pair));
  EXPECT_THAT(test::lines_of(::testing::internal::GetCapturedStdout()),
              ElementsAre("✍️  [JUPITER-ULTRA] Signing transaction...",
                          "✅ [JUPITER-ULTRA] Transaction signed successfully"));
  ASSERT_TRUE(signed_text.ok()) << signed_text.error();

  // On the wire: one signature slot (count byte, 64 bytes), then the message
  // exactly as the order carried it.
  const solana::Bytes before = solana::base64_decode(*order.transaction).value();
  const solana::Bytes after = solana::base64_decode(signed_text->base64).value();
  // The signature is written into the slot the order already has, so the length stays the same.
  ASSERT_EQ(after.size(), before.size());
  // Asserted before the offsets below are used: one count byte and one 64-byte signature put the
  // message at 65. With two signatures it would start at 129.
  ASSERT_EQ(after[0], 1);
  const solana::Bytes message(before.begin() + 65, before.end());
  EXPECT_EQ(solana::Bytes(after.begin() + 65, after.end()), message);
  solana::Signature signature{};
  std::copy(after.begin() + 1, after.begin() + 65, signature.begin());
  // The message checked is the one cut from the order, not from the signed result, so a signature
  // over changed bytes would fail.
  EXPECT_TRUE(tweetnacl_verifies(pair.public_key(), message, signature));
  EXPECT_EQ(signed_text->signature, solana::to_base58(signature));
  ASSERT_EQ(solana::deserialize_transaction(after).value().signatures.size(), 1u);
  EXPECT_EQ(api_.request_count(), 0u);
}

TEST_F(UltraClientTest, TransactionsItCannotSignAloneAreRefused) {
  const solana::Keypair pair = wallet();
  const std::string key = private_key_text(pair);
  const solana::Keypair other = wallet(0x07);
  struct Case {
    const char* name;
    JupiterOrderResponse order;
    std::string key;
    const char* error;
  };
  // The first four cases replace the transaction with something that cannot be signed. In the
  // fifth the order is for another wallet than the key's, in the sixth one key could fill only one
  // of two slots, and in the last the order is good but the key has characters outside Base58.
  const Case cases[] = {
      {"no transaction", order_for(pair.public_key(), {{"transaction", nullptr}}), key,
       "No transaction returned from order"},
      {"empty", order_for(pair.public_key(), {{"transaction", ""}}), key, "Empty transaction returned"},
      {"not Base64", order_for(pair.public_key(), {{"transaction", "!!!!"}}), key, ""},
      {"not a transaction", order_for(pair.public_key(), {{"transaction", "AQID"}}), key, ""},
      {"another fee payer", order_for(other.public_key()), key, "the signer "},
      {"two signers", order_for(pair.public_key(), {{"transaction", SwapApi::unsigned_transaction(pair.public_key(), 2)}}),
       key, "the message requires 2 signatures"},
      {"unusable key", order_for(pair.public_key()), "0OIl", "Failed to decode private key: "},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    runtime::Result<SignedTransaction> signed_text = sign_order_transaction(c.order, c.key);
    const std::vector<std::string> lines = test::lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_FALSE(signed_text.ok()) << c.name;
    EXPECT_THAT(signed_text.error(), StartsWith(c.error)) << c.name;
    // Needed beside the prefix check, which an error without text also passes when the case names
    // no prefix.
    EXPECT_FALSE(signed_text.error().empty()) << c.name;
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains("✅ [JUPITER-ULTRA] Transaction signed successfully")));
    // Emptiness is found before the "Signing transaction..." line is printed, so the error is the
    // only output.
    if (std::string_view(c.name) == "empty") {
      EXPECT_THAT(lines, ElementsAre("❌ [JUPITER-ULTRA] Empty transaction returned"));
    }
  }
}

TEST_F(UltraClientTest, ExecuteRequestIsCompactWithEscapes) {
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // In the result the quote and the backslash of the id each gain a backslash.
  EXPECT_EQ((JupiterExecuteRequest{"AQ==", "id\"with\\slash"}).to_json(),
            R"({"signedTransaction":"AQ==","requestId":"id\"with\\slash"})");
}

TEST_F(UltraClientTest, ExecuteSendsTheSignedTransactionAndReadsTheAnswer) {
  const std::string body =
      R"({"status":"Success","signature":"5sig","totalInputAmount":"100000000","outputAmountResult":"2500"})";
  api_.answer(Route::Execute, FakeResponse::text(body));
  auto [reply, lines] = printed(execute_order(client(), {"AQ==", "req-\"1\""}));
  const runtime::Result<JupiterExecuteResponse>& answer = reply.answer;
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer->landed());
  EXPECT_EQ(reply.outcome, ExecuteOutcome::Landed);
  EXPECT_EQ(answer->signature, "5sig");
  const auto asked = api_.requests(Route::Execute);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].body, R"({"signedTransaction":"AQ==","requestId":"req-\"1\""})");
  EXPECT_EQ(asked[0].header("Content-Type"), "application/json");
  // The raw body is printed as received, before the line that tells the result.
  EXPECT_THAT(lines, ElementsAre("📡 [JUPITER-ULTRA] Executing transaction...",
                                 "📦 [JUPITER-ULTRA] RAW EXECUTE RESPONSE FROM JUPITER:", body,
                                 "✅ [JUPITER-ULTRA] Transaction executed successfully!"));
}

TEST_F(UltraClientTest, ExecuteOutcomesThatAreNoLandedSwap) {
  struct Case {
    const char* name;
    FakeResponse answer;
    bool reads;
    const char* error;
    const char* last_line;
    ExecuteOutcome outcome;
  };
  // The outcome is judged apart from whether the answer reads. Letter case counts in the status,
  // so "success" is a failure. The refusals with codes -1 and -3 and the 429 give NotSent; a 500,
  // an unreadable body and a time-out leave open what became of the swap and give Unknown. The
  // eight-value array ends at column 45: 9 characters through "Failed", seven times ",null" for
  // 35, and the closing bracket.
  const Case cases[] = {
      {"lower-case success", FakeResponse::text(R"({"status":"success"})"), true, "", R"({"status":"success"})",
       ExecuteOutcome::Failed},
      {"failed, order gone", FakeResponse::text(R"({"status":"Failed","error":"slippage","code":-1})"), true, "",
       R"({"status":"Failed","error":"slippage","code":-1})", ExecuteOutcome::NotSent},
      {"eight values", FakeResponse::text(R"(["Failed",null,null,null,null,null,null,null])"), false,
       "invalid length 8, expected struct JupiterExecuteResponse with 9 elements at line 1 column 45", "",
       ExecuteOutcome::Unknown},
      {"refused with its code", FakeResponse::text(R"({"code":-3,"error":"Invalid message bytes"})", 400), false,
       R"(Execute failed: HTTP 400 Bad Request - {"code":-3,"error":"Invalid message bytes"})", "",
       ExecuteOutcome::NotSent},
      {"rate limited", FakeResponse::text("Too Many Requests", 429), false,
       "Execute failed: HTTP 429 Too Many Requests - Too Many Requests",
       "❌ [JUPITER-ULTRA] Execute request failed: HTTP 429 Too Many Requests - Too Many Requests",
       ExecuteOutcome::NotSent},
      {"server error", FakeResponse::text(R"({"signature":"s","error":"Internal server error"})", 500), false,
       "Execute failed: HTTP 500 Internal Server Error - ", "", ExecuteOutcome::Unknown},
      {"hangs", FakeResponse::text("{}").after(1h), false, "", "📡 [JUPITER-ULTRA] Executing transaction...",
       ExecuteOutcome::Unknown},
  };
  for (const Case& c : cases) {
    api_.answer(Route::Execute, c.answer);
    const bool never_answered = std::string_view(c.name) == "hangs";
    // The hanging answer is due after an hour, so this case alone gets the 300 ms limit and ends
    // by time-out.
    auto [reply, lines] = printed(execute_order(client(never_answered ? 300ms : 30s), {"AQ==", "r"}));
    const runtime::Result<JupiterExecuteResponse>& answer = reply.answer;
    EXPECT_EQ(answer.ok(), c.reads) << c.name;
    EXPECT_EQ(reply.outcome, c.outcome) << c.name;
    if (answer.ok()) {
      EXPECT_FALSE(answer->landed()) << c.name;
    } else {
      EXPECT_THAT(answer.error(), StartsWith(c.error)) << c.name;
      EXPECT_FALSE(answer.error().empty()) << c.name;
    }
    // Stops the test before lines.back(), which is undefined on an empty vector.
    ASSERT_FALSE(lines.empty()) << c.name;
    // After a readable answer without a landed swap the raw body is the last line, so no success
    // line follows it.
    if (*c.last_line != '\0') EXPECT_EQ(lines.back(), c.last_line) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::swap::jupiter_ultra
