/*
 * Follows a token creation message through the stream processing: parsing, security screening,
 * storage, the radar update and the hand-over to the gate. Each test varies one valid message,
 * sends it to a fake backend and reads back what the backend recorded as inserted, printed or
 * started. The steps fail differently: a malformed message or timestamp returns an error, a
 * screened token stops quietly with a console line, and a failed insert or radar update is logged
 * while the token still reaches the gate.
 */
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "processing_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorvel::stream {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using nlohmann::json;

// A valid creation that passes every step; tests change or erase single fields of it.
json creation() {
  return json::parse(R"({"txType":"create","mint":"MintAddr1pump","signature":"sig-c","traderPublicKey":"DevAddress99",
      "initialBuy":1000000,"price":0.00000003,"supply":1000000000,"timestamp":1700000000,"slot":250,
      "uri":"https://example.invalid/ipfs/Qm1","mayhemMode":true})");
}

class CreationTest : public ProcessingTest {};

TEST_F(CreationTest, ScreensAuthoritiesAndDangerousExtensions) {
  struct Case {
    const char* fields;  // merged into the creation
    const char* line;    // the console line, or empty when the token passes
  };
  // An authority passes only when it is null or absent, so false, 0 and the empty string, array
  // and object are refused like a real address. Extension names match by exact case, entries that
  // are not text are skipped, and the first dangerous one is named. Authorities are screened
  // before extensions, as the last case shows. Control characters are escaped, so a message cannot
  // move the cursor or break the console line.
  const Case cases[] = {
      {R"({"mintAuthority":null})", ""},
      {R"({"mintAuthority":false})", "🚫 [SECURITY] Token REJECTED - mintAuthority is not None: Bool(false)"},
      {R"({"mintAuthority":""})", "🚫 [SECURITY] Token REJECTED - mintAuthority is not None: String(\"\")"},
      {R"({"mintAuthority":0})", "🚫 [SECURITY] Token REJECTED - mintAuthority is not None: Number(0)"},
      {R"({"mintAuthority":[]})", "🚫 [SECURITY] Token REJECTED - mintAuthority is not None: Array []"},
      {R"({"mintAuthority":{}})", "🚫 [SECURITY] Token REJECTED - mintAuthority is not None: Object {}"},
      {R"({"freezeAuthority":"Frz9xQ"})", "🚫 [SECURITY] Token REJECTED - freezeAuthority is not None: String(\"Frz9xQ\")"},
      {R"({"freezeAuthority":"a\u001b[2Jb\r\nc"})",
       "🚫 [SECURITY] Token REJECTED - freezeAuthority is not None: String(\"a\\u{1b}[2Jb\\r\\nc\")"},
      {R"({"tokenExtensions":["metadataPointer","transferHook"]})",
       "🚫 [SECURITY] Token REJECTED - dangerous extension detected: transferHook"},
      {R"({"tokenExtensions":[1,"confidentialTransferFeeConfig","cpiGuard"]})",
       "🚫 [SECURITY] Token REJECTED - dangerous extension detected: confidentialTransferFeeConfig"},
      {R"({"tokenExtensions":["TransferHook"]})", ""},
      {R"({"tokenExtensions":["metadataPointer",5,null]})", ""},
      // The service now sends them as an object keyed by name.
      {R"({"tokenExtensions":{"metadataPointer":{},"transferHook":{}}})",
       "🚫 [SECURITY] Token REJECTED - dangerous extension detected: transferHook"},
      {R"({"tokenExtensions":{"TransferHook":{},"tokenMetadata":{}}})", ""},
      {R"({"tokenExtensions":"transferHook"})", ""},
      {R"({"mintAuthority":"Auth1","tokenExtensions":["transferHook"]})",
       "🚫 [SECURITY] Token REJECTED - mintAuthority is not None: String(\"Auth1\")"},
  };
  for (const auto& c : cases) {
    // A new backend for each case, since its records pile up and the counts below expect a single
    // message.
    auto backend = std::make_shared<fakes::FakeStreamBackend>();
    json message = creation();
    message.update(json::parse(c.fields));
    // A screened token still gives an ok status: a rejection is a decision and not a processing
    // error.
    EXPECT_TRUE(runtime::block_on(process_stream_message(backend->services(), message.dump())).ok());
    const bool passes = *c.line == '\0';
    if (passes) {
      EXPECT_EQ(backend->gate_starts().size(), 1u) << c.fields;
      EXPECT_EQ(backend->inserted().size(), 1u) << c.fields;
    } else {
      EXPECT_THAT(backend->console(), ElementsAre(c.line)) << c.fields;
      EXPECT_TRUE(backend->gate_starts().empty()) << c.fields;
      EXPECT_TRUE(backend->inserted().empty()) << c.fields;
    }
  }
}

TEST_F(CreationTest, StoresTheCreationAndHandsTheTokenToTheGate) {
  ASSERT_TRUE(process(creation().dump()).ok());
  ASSERT_EQ(backend_->inserted().size(), 1u);
  const auto stored = backend_->inserted()[0];
  EXPECT_EQ(stored.tx_type, "create");
  EXPECT_EQ(stored.timestamp, 1'700'000'000'000) << "sent in seconds, stored in milliseconds";
  EXPECT_EQ(stored.timestamp_ms, 1'700'000'000'000);
  EXPECT_EQ(stored.block, 250);
  // The developer address is cut to its first eight characters, "DevAddre".
  EXPECT_THAT(backend_->console(),
              ElementsAre("✅ [CREATE-TX] Inserted create transaction for dev DevAddre with 1000000 tokens"));
  ASSERT_EQ(backend_->radar_calls().size(), 1u);
  EXPECT_EQ(backend_->radar_calls()[0].signature, "sig-c");
  ASSERT_EQ(backend_->gate_starts().size(), 1u);
  const auto token = backend_->gate_starts()[0];
  EXPECT_EQ(token.mint, "MintAddr1pump");
  EXPECT_EQ(token.uri, "https://example.invalid/ipfs/Qm1");
  EXPECT_EQ(token.values.dev_address, "DevAddress99");
  EXPECT_EQ(token.values.total_supply, 1e9);
  EXPECT_EQ(token.values.dev_initial_buy, 1e6);
  // The total supply less the developer's first buy: 1000000000 - 1000000 = 999000000.
  EXPECT_EQ(token.values.initial_bonding_curve_supply, 999'000'000.0);
  EXPECT_EQ(token.values.initial_price, 0.00000003);
  EXPECT_TRUE(token.values.mayhem_mode);
  EXPECT_TRUE(backend_->events().size() == 1u && backend_->events()[0].name == "individual-token-update");
}

TEST_F(CreationTest, RecognisesTheKindInAnyCaseOrFromEvent) {
  struct Case {
    json message;
    bool creation;
  };
  json upper = creation();
  upper["txType"] = "CrEaTe";
  json by_event = creation();
  by_event.erase("txType");
  by_event["event"] = "create";
  // The kind ignores case but is not trimmed, so "create " with its trailing space is no creation.
  json trailing = creation();
  trailing["txType"] = "create ";
  const Case cases[] = {{upper, true}, {by_event, true}, {trailing, false}};
  for (const auto& c : cases) {
    auto backend = std::make_shared<fakes::FakeStreamBackend>();
    EXPECT_TRUE(runtime::block_on(process_stream_message(backend->services(), c.message.dump())).ok());
    EXPECT_EQ(backend->gate_starts().size(), c.creation ? 1u : 0u) << c.message;
  }
}

// Without a timestamp and a supply the creation is neither stored nor passed to the radar, but the
// gate does not depend on either step. The bonding curve supply stays unset because it is derived
// from the total supply.
TEST_F(CreationTest, AnIncompleteCreationStillReachesTheGate) {
  json message = creation();
  message.erase("timestamp");
  message.erase("supply");
  ASSERT_TRUE(process(message.dump()).ok());
  EXPECT_TRUE(backend_->inserted().empty());
  EXPECT_TRUE(backend_->radar_calls().empty());
  ASSERT_EQ(backend_->gate_starts().size(), 1u);
  EXPECT_FALSE(backend_->gate_starts()[0].values.initial_bonding_curve_supply.has_value());
}

// The console line and the radar update follow only a successful insert, so a database error skips
// both, while the gate start is independent of it. A mint of five characters is logged whole, so
// the shortening must cope with texts below its usual length.
TEST_F(CreationTest, AFailedInsertIsLoggedWithTheWholeShortMint) {
  quorvel::testing::LogCapture log;
  backend_->fail("insert_raw_transaction", "Database pool disconnected");
  json message = creation();
  message["mint"] = "ABCDE";
  ASSERT_TRUE(process(message.dump()).ok());
  EXPECT_TRUE(log.contains("Failed to insert create transaction for ABCDE: Database pool disconnected"));
  EXPECT_TRUE(backend_->console().empty());
  EXPECT_TRUE(backend_->radar_calls().empty());
  EXPECT_EQ(backend_->gate_starts().size(), 1u);
}

TEST_F(CreationTest, AFailedRadarUpdateIsLoggedAndTheTokenStillReachesTheGate) {
  quorvel::testing::LogCapture log;
  backend_->fail("process_radar_transaction", "Token metadata not found");
  ASSERT_TRUE(process(creation().dump()).ok());
  EXPECT_TRUE(log.contains("WARN  quorvel_v2_lib::websocket] ❌ Failed to process token "
                           "transaction for cache: Token metadata not found"));
  // The fake records the call even though it is set to fail, which shows that the update was
  // attempted.
  EXPECT_EQ(backend_->radar_calls().size(), 1u);
  EXPECT_EQ(backend_->gate_starts().size(), 1u);
}

TEST_F(CreationTest, WithoutATextMintNothingHappens) {
  // Null, a number and an array holding a text: none is itself a text, so the message is passed
  // over with an ok status and not reported as an error.
  for (const char* mint : {"null", "42", "[\"M\"]"}) {
    json message = creation();
    message["mint"] = json::parse(mint);
    auto backend = std::make_shared<fakes::FakeStreamBackend>();
    EXPECT_TRUE(runtime::block_on(process_stream_message(backend->services(), message.dump())).ok());
    EXPECT_TRUE(backend->gate_starts().empty() && backend->inserted().empty()) << mint;
  }
}

TEST_F(CreationTest, AnOverflowingTimestampRejectsTheWholeMessage) {
  json message = creation();
  // Taken as seconds this still fits in 64 bits, but in milliseconds it is -9.3e18, below the
  // minimum of about -9.22e18. The message fails as a whole, before anything is stored or handed
  // to the gate.
  message["timestamp"] = -9'300'000'000'000'000;
  runtime::Status status = process(message.dump());
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(), HasSubstr("Invalid timestamp"));
  EXPECT_TRUE(backend_->inserted().empty());
  EXPECT_TRUE(backend_->gate_starts().empty());
}

TEST_F(CreationTest, MessagesAreReadWhileTheRadarInitialises) {
  backend_->radar_init_in_progress = true;
  // The second text is well-formed JSON, but 4e9999 exceeds the range of a double, so the parser
  // refuses it. Both errors must appear although the radar is still initialising, which shows that
  // messages are neither dropped nor held back meanwhile.
  for (const char* text : {"{not json", R"({"txType":"create","price":4e9999})"}) {
    runtime::Status bad = process(text);
    ASSERT_FALSE(bad.ok()) << text;
    EXPECT_THAT(bad.error(), ::testing::StartsWith("Failed to parse JSON: "));
  }
  EXPECT_TRUE(process(creation().dump()).ok());
  EXPECT_EQ(backend_->gate_starts().size(), 1u);
}

}  // namespace
}  // namespace quorvel::stream
