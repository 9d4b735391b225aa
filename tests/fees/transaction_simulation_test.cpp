// The signature placeholder, the RPC simulation's answers and the decimals
// look-up, against the fake provider.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "fees/dynamic_fees_fixture.hpp"
#include "runtime/spawn.hpp"
#include "solana/base64.hpp"
#include "solana/transaction.hpp"
#include "swap/swap_api_fixture.hpp"
#include "swap/token_decimals_cache.hpp"

namespace quorvel::fees {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// A transaction of `version` whose message asks for `required` signers and
// whose list carries `slots` entries (non-zero, as if signed).
solana::VersionedTransaction transaction(solana::MessageVersion version, std::uint8_t required, std::size_t slots) {
  solana::Message message;
  message.version = version;
  // The counts are required signers, read-only signers and read-only keys that do not sign. The
  // last one is the program key, which is why it is appended after the signers below.
  message.header = {required, 0, 1};
  for (std::uint8_t i = 0; i < required; ++i) message.account_keys.push_back(swap::test::filled_key(static_cast<std::uint8_t>(0x10 + i)));
  message.account_keys.push_back(swap::test::filled_key(0x06));
  message.recent_blockhash = swap::test::filled_key(0x77);
  // The program is named by its index in the key list, so this must follow the last push: with two
  // signers the list has three keys and the index is 2.
  const auto program = static_cast<std::uint8_t>(message.account_keys.size() - 1);
  message.instructions = {{program, {0}, solana::Bytes(5, 0x42)}};
  // The legacy format has no field for table look-ups, so a V0 message alone gets one. It makes
  // the V0 cases carry something that a careless re-serialisation would lose.
  if (version == solana::MessageVersion::V0) message.address_table_lookups = {{swap::test::filled_key(0x33), {5}, {}}};
  solana::Signature mark{};
  // Non-zero bytes, so that a signature left in place cannot pass for the zero placeholder that
  // signing writes.
  mark.fill(0xEE);
  return {std::vector<solana::Signature>(slots, mark), std::move(message)};
}

// A legacy transaction of one key, which is also its program: signed, it
// is 139 bytes and `data_bytes` more.
solana::VersionedTransaction one_key_transaction(std::size_t data_bytes) {
  solana::Message message;
  message.header = {1, 0, 0};
  message.account_keys = {swap::test::filled_key(0x10)};
  message.recent_blockhash = swap::test::filled_key(0x77);
  message.instructions = {{0, {0}, solana::Bytes(data_bytes, 0x42)}};
  // The one signature is already zero, as signing would leave it. Signing therefore keeps the
  // length of the text, and a test can choose that length through `data_bytes`.
  return {std::vector<solana::Signature>(1, solana::Signature{}), std::move(message)};
}

// Takes the value without a check, so it is meant for the well-formed transactions built above;
// what the signing must refuse is written out by hand in its own test.
std::string base64_of(const solana::VersionedTransaction& tx) {
  return solana::base64_encode(solana::serialize_transaction(tx).value());
}

// Drives the asynchronous requests to their end on the test's thread. Each call makes a calculator
// of its own, so what one look-up leaves for the next lies in the shared `TOKEN_DECIMALS_CACHE`
// and not in an instance.
class TransactionSimulationTest : public DynamicFeesTest {
 protected:
  runtime::Result<json> simulate(const std::string& text) {
    return runtime::block_on(DynamicFeeCalculator().simulate_transaction_helius(text));
  }
  runtime::Result<std::uint8_t> decimals(const std::string& mint) {
    return runtime::block_on(DynamicFeeCalculator().get_token_decimals(mint));
  }

  // One signer and one signature of 0xEE bytes. Signing replaces that signature, so the text that
  // is sent differs from this one.
  const std::string unsigned_ = base64_of(transaction(solana::MessageVersion::V0, 1, 1));
};

TEST_F(TransactionSimulationTest, SigningLeavesAZeroSignaturePerSignerOverTheSameMessage) {
  struct Case {
    solana::MessageVersion version;
    std::uint8_t required;
    std::size_t slots;
  };
  // Zero slots with one signer shows that the number of placeholders comes from the message header
  // and not from the list that arrived.
  const Case cases[] = {{solana::MessageVersion::Legacy, 1, 0}, {solana::MessageVersion::Legacy, 1, 1},
                        {solana::MessageVersion::Legacy, 2, 2}, {solana::MessageVersion::V0, 1, 0},
                        {solana::MessageVersion::V0, 1, 1},     {solana::MessageVersion::V0, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "slots " << c.slots << " v0 " << (c.version == solana::MessageVersion::V0));
    const solana::VersionedTransaction original = transaction(c.version, c.required, c.slots);
    // Capturing starts before the signing, whose lines are checked further down.
    quorvel::testing::LogCapture log;
    const runtime::Result<std::string> signed_text = DynamicFeeCalculator::sign_transaction_for_simulation(base64_of(original));
    ASSERT_TRUE(signed_text.ok()) << signed_text.error();
    // The text is decoded again, so the checks below see what a receiver would read from it.
    const solana::VersionedTransaction signed_tx =
        solana::deserialize_transaction(solana::base64_decode(*signed_text).value()).value();
    EXPECT_EQ(signed_tx.signatures, std::vector<solana::Signature>(c.required, solana::Signature{}));
    // Compared as serialised bytes, since those are what a signature covers: version, keys,
    // blockhash, instructions and look-ups must all come through unchanged.
    EXPECT_EQ(solana::serialize_message(signed_tx.message).value(), solana::serialize_message(original.message).value());
    const std::vector<std::string> lines = messages(log);
    // This line counts the signatures as they arrived, the next one those after signing. With no
    // slots and one signer they read 0 and 1.
    EXPECT_THAT(lines, Contains("🔧 [TX-SIGN] VersionedTransaction deserialized - " + std::to_string(c.slots) +
                                " existing signatures"));
    EXPECT_THAT(lines, Contains(HasSubstr("- signatures: " + std::to_string(c.required))));
    EXPECT_THAT(lines, Contains("✅ [TX-SIGN] Signed transaction: " +
                                std::to_string(solana::base64_decode(*signed_text)->size()) +
                                " bytes (base64: " + std::to_string(signed_text->size()) + " chars)"));
  }
}

TEST_F(TransactionSimulationTest, SigningRefusesWhatIsNoTransaction) {
  struct Case {
    std::string text;
    const char* error;
  };
  // The first two fail in the decoder: "AQ=" is three characters long where padded Base64 needs a
  // multiple of four, and the second has characters outside the alphabet. The third decodes well,
  // but its first byte announces one signature of 64 bytes and two bytes follow.
  const Case cases[] = {{"AQ=", "Failed to decode transaction base64: "},
                        {"not base64!", "Failed to decode transaction base64: "},
                        {solana::base64_encode(solana::Bytes{1, 2, 3}), "Failed to deserialize VersionedTransaction: "}};
  for (const Case& c : cases) {
    const runtime::Result<std::string> signed_text = DynamicFeeCalculator::sign_transaction_for_simulation(c.text);
    ASSERT_FALSE(signed_text.ok()) << c.text;
    EXPECT_THAT(signed_text.error(), StartsWith(c.error));
    // Longer than the prefix, so the cause from the decoder or the deserialiser must be appended
    // to it.
    EXPECT_GT(signed_text.error().size(), std::string_view(c.error).size());
    // A signing failure sends nothing.
    EXPECT_FALSE(simulate(c.text).ok());
  }
  // Checked after the loop and without a method name, so it covers the simulations of all three
  // texts and a request of any kind.
  EXPECT_TRUE(provider_.calls().empty());
}

TEST_F(TransactionSimulationTest, TheRequestCarriesThePlaceholderSignedTextToTheUrlAsStored) {
  provider_.answer("simulateTransaction", RpcAnswer::result({{"value", {{"err", nullptr}, {"fee", 5000}}}}));
  quorvel::testing::LogCapture log;
  ASSERT_TRUE(simulate(unsigned_).ok());
  const std::vector<fakes::RpcCall> calls = provider_.calls("simulateTransaction");
  ASSERT_EQ(calls.size(), 1u);
  // The request itself must carry the key in full; the redaction checked below applies to the log.
  EXPECT_EQ(calls[0].target, "/?api-key=K1");
  // Signing gives the same text each time, zero signatures over an unchanged message, so signing
  // again here yields what the simulation sent.
  const std::string signed_text = DynamicFeeCalculator::sign_transaction_for_simulation(unsigned_).value();
  // Compared as text, which also fixes the key order: `nlohmann::json` writes object keys sorted.
  // With `sigVerify` false the node accepts the zero signature, and with `replaceRecentBlockhash`
  // true it puts in a recent blockhash, so an outdated one in the message does no harm.
  EXPECT_EQ(calls[0].body,
            R"({"id":"jupiter-helius-simulate","jsonrpc":"2.0","method":"simulateTransaction","params":[")" +
                signed_text +
                R"(",{"accounts":{"addresses":[],"encoding":"base64"},"commitment":"processed","encoding":"base64",)"
                R"("replaceRecentBlockhash":true,"sigVerify":false}]})");
  const std::vector<std::string> lines = messages(log);
  EXPECT_THAT(lines, Contains("🚀 [HELIUS][REQUEST][SIMULATE] URL: " + provider_.url("/?api-key=<REDACTED>")));
  EXPECT_THAT(lines, Contains("📩 [HELIUS][RESPONSE][SIMULATE] Status: 200 OK"));
  EXPECT_THAT(lines, Contains(StartsWith("  [HELIUS][REQUEST][SIMULATE] Payload:\n{\n  \"id\": ")));
  // Goes through the captured lines themselves and not the extracted messages, so the key must not
  // turn up anywhere in a line.
  for (const std::string& line : log.lines()) EXPECT_THAT(line, Not(HasSubstr("K1")));
}

TEST_F(TransactionSimulationTest, TheInputLineShowsAtMost200Characters) {
  // 150 bytes signed make 200 Base64 characters; three more bytes, 204.
  const std::string exact = base64_of(one_key_transaction(11));
  // Base64 grows by four characters for every three bytes begun, so 204 is the shortest length
  // above the limit of 200.
  const std::string longer = base64_of(one_key_transaction(14));
  ASSERT_EQ(exact.size(), 200u);
  ASSERT_EQ(longer.size(), 204u);
  // A null `value` counts as a successful answer, which is enough here, as the line under test is
  // about the input.
  provider_.answer("simulateTransaction", RpcAnswer::result({{"value", nullptr}}));
  for (const std::string& text : {exact, longer}) {
    quorvel::testing::LogCapture log;
    ASSERT_TRUE(simulate(text).ok());
    const std::string signed_text = DynamicFeeCalculator::sign_transaction_for_simulation(text).value();
    // At exactly 200 characters the text is shown whole and without dots; at 204 it is cut to the
    // first 200 and "..." follows.
    const std::string shown = text == exact ? signed_text : signed_text.substr(0, 200) + "...";
    // The number in brackets is the length of the whole Base64 text, 204 for the longer one, and
    // not that of the part shown.
    EXPECT_THAT(messages(log), Contains("📜 [HELIUS][TX-INPUT] Transaction (" + std::to_string(signed_text.size()) +
                                        "bytes, signed): " + shown));
  }
}

TEST_F(TransactionSimulationTest, AnswersGiveTheValueOrTheirError) {
  // The form Solana gives a failed instruction: its index, 2, and the program's own error code,
  // 6001.
  const json instruction_error = {{"InstructionError", json::array({2, {{"Custom", 6001}}})}};
  struct Case {
    const char* name;
    RpcAnswer answer;
    // An optional around the JSON, because null is itself a valid outcome: `json()` expects
    // success with null, `std::nullopt` expects an error.
    std::optional<json> value;  // else the error below
    std::string error;
    std::string line;  // a line the case logs
  };
  // The cases fix an order of precedence. A failed status is reported without parsing, then an
  // `error` key wins by being present, even as null beside a result. "AccountNotFound" gets its
  // own prefix, whether it stands in `error` or in `value.err`, so callers can tell it apart. Any
  // other `value.err` is a success that the caller must inspect, and a result without `value` is
  // returned whole, its `err` not looked at.
  const std::vector<Case> cases = {
      {"rpc error", RpcAnswer::error({{"code", -32002}, {"message", "bad"}}), std::nullopt,
       R"(Helius RPC error: {"code":-32002,"message":"bad"})", "❌ [HELIUS][RPC-ERROR] {\n  \"code\": -32002,"},
      {"null error beside a result", RpcAnswer::raw(R"({"jsonrpc":"2.0","id":1,"error":null,"result":{"value":{}}})"),
       std::nullopt, "Helius RPC error: null", "❌ [HELIUS][RPC-ERROR] null"},
      {"account missing in error", RpcAnswer::error({{"code", -32002}, {"message", "AccountNotFound"}}), std::nullopt,
       R"(SIMULATION_ACCOUNT_NOT_FOUND: {"code":-32002,"message":"AccountNotFound"})",
       "⚠️ [HELIUS][EXPECTED-ERROR] AccountNotFound in simulation - wallet doesn't own tokens (normal in simulation mode)"},
      {"account missing in value.err", RpcAnswer::result({{"value", {{"err", "AccountNotFound"}, {"logs", json::array()}}}}),
       std::nullopt, R"(SIMULATION_ACCOUNT_NOT_FOUND: "AccountNotFound")",
       "⚠️ [HELIUS][EXPECTED-ERROR] AccountNotFound in result.value.err - wallet doesn't own tokens"},
      {"other value.err kept", RpcAnswer::result({{"value", {{"err", instruction_error}, {"fee", 5000}}}}),
       json{{"err", instruction_error}, {"fee", 5000}}, "", "✅ [HELIUS][PARSE] Parsed from result.value"},
      {"null value", RpcAnswer::result({{"value", nullptr}}), json(), "", "✅ [HELIUS][PARSE] Parsed from result.value"},
      {"result without value, err unread", RpcAnswer::result({{"err", "AccountNotFound"}, {"fee", 7}}),
       json{{"err", "AccountNotFound"}, {"fee", 7}}, "", "✅ [HELIUS][PARSE] Parsed from result directly"},
      {"neither", RpcAnswer::raw(R"({"jsonrpc":"2.0","id":1})"), std::nullopt,
       R"(Helius simulation response missing result field. Response: {"jsonrpc":"2.0","id":1})",
       R"(❌ [HELIUS][STRUCTURE-ERROR] Response: {"jsonrpc":"2.0","id":1})"},
      {"not JSON", RpcAnswer::raw("<html>oops</html>"), std::nullopt,
       "Failed to parse Helius simulateTransaction response: ", "📥 [HELIUS][RESPONSE][SIMULATE] Body:\n<html>oops</html>"},
      {"rate limited", RpcAnswer::raw("slow down").with_status(429), std::nullopt,
       "Helius simulateTransaction failed with status 429 Too Many Requests: slow down",
       "❌ [HELIUS][ERROR] Status 429 Too Many Requests: slow down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider_.answer("simulateTransaction", c.answer);
    quorvel::testing::LogCapture log;
    const runtime::Result<json> outcome = simulate(unsigned_);
    if (c.value) {
      ASSERT_TRUE(outcome.ok()) << outcome.error();
      EXPECT_EQ(*outcome, *c.value);
    } else {
      ASSERT_FALSE(outcome.ok());
      // A prefix is enough because the parse failure goes on with the parser's own words.
      EXPECT_THAT(outcome.error(), StartsWith(c.error));
    }
    EXPECT_THAT(messages(log), Contains(StartsWith(c.line)));
  }
}

TEST_F(TransactionSimulationTest, DecimalsAreKeptOnlyWhenTheAnswerCarriedThem) {
  struct Case {
    const char* name;
    RpcAnswer answer;
    // A fallback of 9 is a success as well, so `stored` is needed to tell it from a 9 that the
    // provider answered.
    std::optional<std::uint8_t> decimals;  // else an error
    bool stored;
  };
  const auto supply = [](json decimals) {
    return RpcAnswer::result({{"context", {{"slot", 1}}}, {"value", {{"amount", "1"}, {"decimals", decimals}}}});
  };
  // An integer is cut to its low eight bits, so 262 = 256 + 6 gives 6, and zero is a real answer.
  // Negative, fractional or text decimals fall back to 9. For failures the body decides and not
  // the status: 429 with a JSON body gives 9, while 503 with HTML cannot be parsed and is an
  // error.
  const std::vector<Case> cases = {
      {"six", supply(6), 6, true},
      {"low eight bits", supply(262), 6, true},
      {"zero", supply(0), 0, true},
      {"negative", supply(-1), 9, false},
      {"fractional", supply(6.5), 9, false},
      {"text", supply("6"), 9, false},
      {"rpc error", RpcAnswer::error({{"code", -32602}, {"message", "Invalid param"}}), 9, false},
      {"rate limited", RpcAnswer::raw(R"({"jsonrpc":"2.0","error":{"code":429}})").with_status(429), 9, false},
      {"html", RpcAnswer::raw("<html>busy</html>").with_status(503), std::nullopt, false},
  };
  // A fresh mint for each case, since the cache is shared: the nine cases use 0xA0 to 0xA8, clear
  // of the 0xB1 to 0xB3 of the tests below.
  std::uint8_t byte = 0xA0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mint = swap::test::mint_address(byte++);
    provider_.answer("getTokenSupply", c.answer);
    quorvel::testing::LogCapture log;
    logging::set_level(logging::Level::Debug);
    const runtime::Result<std::uint8_t> got = decimals(mint);
    if (c.decimals) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, *c.decimals);
      // The line is written for the fallback too, so the log alone does not show whether the
      // provider gave the number.
      EXPECT_THAT(messages(log), Contains("🔍 [JUPITER-SIM] Mint " + mint + " has " + std::to_string(*c.decimals) +
                                          " decimals"));
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_THAT(got.error(), StartsWith("Failed to parse token supply response: "));
    }
    // The fallback must stay out of the cache. Otherwise one passing failure would fix 9 for a
    // mint whose real decimals are, say, 6.
    EXPECT_EQ(swap::TOKEN_DECIMALS_CACHE.get(mint).has_value(), c.stored);
    const std::vector<fakes::RpcCall> calls = provider_.calls("getTokenSupply");
    ASSERT_FALSE(calls.empty());
    // The last call is the one made for this case, so its body must name this case's mint.
    EXPECT_EQ(calls.back().body, R"({"id":"getTokenSupply","jsonrpc":"2.0","method":"getTokenSupply","params":[")" +
                                     mint + R"("]})");
    EXPECT_EQ(calls.back().target, "/?api-key=K1");
  }
}

TEST_F(TransactionSimulationTest, KnownDecimalsNeedNoRequestNorLine) {
  const std::string mint = swap::test::mint_address(0xB1);
  provider_.answer("getTokenSupply", RpcAnswer::result({{"value", {{"decimals", 6}}}}));
  ASSERT_EQ(decimals(mint).value(), 6);
  // Differs from `SOL_MINT` in its last character alone and must still be asked for, so the
  // shortcut for SOL has to compare the whole address.
  std::string near_sol(SOL_MINT);
  near_sol.back() = '3';
  ASSERT_EQ(decimals(near_sol).value(), 6);
  ASSERT_EQ(provider_.calls().size(), 2u);

  quorvel::testing::LogCapture log;
  logging::set_level(logging::Level::Debug);
  // The provider would answer 6 for any mint here, so 9 can come only from the built-in rule for
  // SOL.
  EXPECT_EQ(decimals(std::string(SOL_MINT)).value(), 9);
  EXPECT_EQ(decimals(mint).value(), 6);
  // The level is at Debug, so an empty log means that not even a debug line was written.
  EXPECT_TRUE(messages(log).empty());
  EXPECT_EQ(provider_.calls().size(), 2u);
  // SOL is answered without going through the cache, so looking it up leaves no entry behind.
  EXPECT_FALSE(swap::TOKEN_DECIMALS_CACHE.get(SOL_MINT).has_value());
}

TEST_F(TransactionSimulationTest, LookUpsOfOneUncachedMintEachAsk) {
  const std::string mint = swap::test::mint_address(0xB2);
  // Neither is answered before both have asked.
  provider_.answer("getTokenSupply", RpcAnswer::result({{"value", {{"decimals", 5}}}}).once_calls_reach(2));
  auto first = runtime::spawn(DynamicFeeCalculator().get_token_decimals(mint));
  auto second = runtime::spawn(DynamicFeeCalculator().get_token_decimals(mint));
  // If the second look-up waited for the first one's result, a single call would arrive and this
  // wait would run out after 30 seconds.
  EXPECT_TRUE(provider_.wait_for_calls(2, 30s));
  // Two results are nested here: the outer one is from joining the task, the inner one from the
  // look-up.
  EXPECT_EQ(runtime::block_on(first.join())->value(), 5);
  EXPECT_EQ(runtime::block_on(second.join())->value(), 5);
}

TEST_F(TransactionSimulationTest, AnEmptyRpcUrlFailsBothRequests) {
  use_rpc_url("");
  // A mint no other test uses, because a cached value would be returned without a request and hide
  // the failure.
  const runtime::Result<std::uint8_t> got = decimals(swap::test::mint_address(0xB3));
  ASSERT_FALSE(got.ok());
  // A request that cannot be made is an error, unlike an RPC error answer, which falls back to 9.
  EXPECT_THAT(got.error(), StartsWith("Failed to fetch token supply for decimals: "));
  const runtime::Result<json> simulated = simulate(unsigned_);
  ASSERT_FALSE(simulated.ok());
  // The prefix is that of the call, so signing has succeeded before the request fails.
  EXPECT_THAT(simulated.error(), StartsWith("Failed to call Helius simulateTransaction: "));
}

}  // namespace
}  // namespace quorvel::fees
