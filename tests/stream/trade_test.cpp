/*
 * Runs whole trade and migration messages through process_stream_message against a fake backend,
 * then checks what reached the store, the events, the radar, the console and the log. A trade must
 * first pass an admission check on its mint; it is then stored, announced and handed to the radar,
 * and work on the creator's holding, the creation block and the wallet's own trades may follow. A
 * failed insert ends the message with an error when writes are waited for, while the other
 * failures tried here are logged and the message still succeeds. The backend's records accumulate,
 * so table cases build a new one each.
 */
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "processing_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorvel::stream {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;

// Log and console lines show just the first eight characters, hence TokenMin and DevWalle in the
// expected texts below.
constexpr const char* kMint = "TokenMint11pump";
constexpr const char* kDev = "DevWalletAbc123";

// A complete trade that tests alter by one or two fields. Its trader is neither kDev nor the
// MyWallet used below, and it has no block, so it triggers no follow-up work by itself. Its time
// is in seconds, while records and events carry milliseconds.
json stream_trade(std::string kind = "buy") {
  json message = json::parse(R"({"mint":"TokenMint11pump","signature":"sig-1","traderPublicKey":"Trader1",
      "tokenAmount":1000,"solAmount":0.05,"price":0.00000005,"timestamp":1700000000,"pool":"pump"})");
  message["txType"] = kind;
  return message;
}

class TradeTest : public ProcessingTest {};

// A mint must be in both sets, and its row needs a name and symbol that are present and not blank.
// A mint that passes the sets but has an unusable row is also taken out of the known set, which
// still_known checks.
TEST_F(TradeTest, AdmitsOnlyMintsInBothSetsWithAUsableName) {
  struct Case {
    const char* label;
    bool anti_spam;
    bool known;
    std::optional<TokenMetadataFields> row;
    bool stored;
    bool still_known;
  };
  const TokenMetadataFields good{"Moon Cat", "MCAT", {}, {}, {}};
  // The rejected name is matched by exact case: "Unknown" is refused but "unknown" is stored.
  // Blank covers more than ASCII, as the ideographic space U+3000 shows.
  const Case cases[] = {
      {"usable", true, true, good, true, true},
      {"not anti-spam", false, true, good, false, true},
      {"not known", true, false, good, false, false},
      {"no row", true, true, std::nullopt, false, false},
      {"symbol ???", true, true, TokenMetadataFields{"Moon Cat", "???", {}, {}, {}}, false, false},
      {"name Unknown", true, true, TokenMetadataFields{"Unknown", "MCAT", {}, {}, {}}, false, false},
      {"name unknown", true, true, TokenMetadataFields{"unknown", "MCAT", {}, {}, {}}, true, true},
      {"blank name", true, true, TokenMetadataFields{" \t ", "MCAT", {}, {}, {}}, false, false},
      {"ideographic blank symbol", true, true, TokenMetadataFields{"Moon", "\u3000", {}, {}, {}}, false, false},
      {"no name", true, true, TokenMetadataFields{std::nullopt, "MCAT", {}, {}, {}}, false, false},
      {"no symbol", true, true, TokenMetadataFields{"Moon", std::nullopt, {}, {}, {}}, false, false},
  };
  for (const auto& c : cases) {
    // A new backend for each case, since a refused mint leaves the known set and would otherwise
    // affect the cases after it.
    auto backend = std::make_shared<fakes::FakeStreamBackend>();
    if (c.row) backend->put_row(kMint, *c.row);
    // The result of try_lock is dereferenced at once, which relies on nothing else holding the set
    // at this point.
    if (c.anti_spam) (*backend->anti_spam_cache.guarded().try_lock())->insert(kMint);
    if (c.known) (*backend->metadata_mints.guarded().try_lock())->insert(kMint);
    EXPECT_TRUE(runtime::block_on(process_stream_message(backend->services(), stream_trade().dump())).ok());
    EXPECT_EQ(backend->inserted().size(), c.stored ? 1u : 0u) << c.label;
    EXPECT_EQ((*backend->metadata_mints.guarded().try_lock())->contains(kMint), c.still_known) << c.label;
    EXPECT_EQ(backend->events("transaction-update").size(), c.stored ? 1u : 0u) << c.label;
    // The sets are consulted before the row, so a mint missing from either one costs no metadata
    // read.
    if (!c.anti_spam || !c.known) {
      EXPECT_EQ(backend->metadata_reads(), 0u) << c.label;
    }
  }
}

TEST_F(TradeTest, AnUnusableMintIsDroppedWithoutAReadAfterwards) {
  backend_->put_row(kMint, {"Moon Cat", "???", {}, {}, {}});
  backend_->mark(kMint);
  ASSERT_TRUE(process(stream_trade().dump()).ok());
  // The first message may read the row to find it unusable, and in doing so removes the mint from
  // the known set. Only the count after it matters: the second message must stop at the set.
  const auto reads = backend_->metadata_reads();
  ASSERT_TRUE(process(stream_trade().dump()).ok());
  EXPECT_EQ(backend_->metadata_reads(), reads);
  EXPECT_THAT(backend_->inserted(), IsEmpty());
}

TEST_F(TradeTest, StoresTheTradeAndSendsItsUpdateAndRadarHandOff) {
  admit(kMint);
  json message = stream_trade("BUY");
  // With these two removed, the event has to show the generated signature; the pool is not part of
  // the payload at all.
  message.erase("signature");
  message.erase("pool");
  ASSERT_TRUE(process(message.dump()).ok());
  ASSERT_EQ(backend_->inserted().size(), 1u);
  EXPECT_EQ(backend_->inserted()[0].signature, "raw-1700000100000");
  const auto updates = backend_->events("transaction-update");
  ASSERT_EQ(updates.size(), 1u);
  // Compared as exact text, so a renamed, added or retyped field fails here. Keys come in
  // alphabetical order, absent values are sent as null, and tx_type keeps the upper case it
  // arrived in.
  EXPECT_EQ(updates[0].payload,
            R"({"comprehensive_score":null,"market_cap_sol":50.0,"mint":"TokenMint11pump","price":5e-08,)"
            R"("price_formatted":"0.000000050","rsi_value":null,"signature":"raw-1700000100000","sol_amount":0.05,)"
            R"("sol_amount_formatted":"0.0500","time_formatted":"22:13:20","timestamp":1700000000000,)"
            R"("timestamp_ms":1700000000000,"token_amount":1000.0,"token_amount_formatted":"1000.00",)"
            R"("trader_public_key":"Trader1","tx_type":"BUY"})");
  ASSERT_EQ(backend_->radar_calls().size(), 1u);
  // The row names no creator matching the trader, no wallet is set and the message has no block,
  // so no further backend operation is due.
  EXPECT_THAT(backend_->calls(), IsEmpty());
}

TEST_F(TradeTest, WhileTheRadarInitialisesTheTradeIsStoredWithoutItsUpdate) {
  // This flag holds back only the event; the insert and the radar call do not depend on it.
  backend_->radar_init_in_progress = true;
  admit(kMint);
  ASSERT_TRUE(process(stream_trade().dump()).ok());
  EXPECT_EQ(backend_->inserted().size(), 1u);
  EXPECT_THAT(backend_->events("transaction-update"), IsEmpty());
  EXPECT_EQ(backend_->radar_calls().size(), 1u);
}

TEST_F(TradeTest, WithoutAnEmitterTheTradeIsStillStoredAndHandedOn) {
  // A null emitter is a permitted setting, so code that sends events has to check for it before
  // use.
  services_.events = nullptr;
  admit(kMint);
  ASSERT_TRUE(process(stream_trade("BUY").dump()).ok());
  EXPECT_EQ(backend_->inserted().size(), 1u);
  EXPECT_EQ(backend_->radar_calls().size(), 1u);
}

// The first trade with a block sets the creation block and counts the bundle. A second in block
// 250 only recounts, and one in 251 does neither. The call list is cumulative, so the third trade
// is judged by adding nothing to it.
TEST_F(TradeTest, ABlockFixesTheCreationBlockAndOnlyATradeInItRecountsTheBundle) {
  admit(kMint);
  json message = stream_trade();
  message["block"] = 250;
  ASSERT_TRUE(process(message.dump()).ok());
  EXPECT_THAT(backend_->calls(),
              ElementsAre("set_creation_block TokenMint11pump 250", "calculate_bundle_count TokenMint11pump"));
  // The row now holds the block: a trade in it recounts, one outside it leaves both alone.
  ASSERT_TRUE(process(message.dump()).ok());
  message["block"] = 251;
  ASSERT_TRUE(process(message.dump()).ok());
  EXPECT_THAT(backend_->calls(),
              ElementsAre("set_creation_block TokenMint11pump 250", "calculate_bundle_count TokenMint11pump",
                          "calculate_bundle_count TokenMint11pump"));
  EXPECT_EQ(backend_->inserted().size(), 3u);
}

TEST_F(TradeTest, FailedCreationBlockWritesAreLoggedAndTheTradeGoesOn) {
  quorvel::testing::LogCapture log;
  admit(kMint);
  // Both operations fail, and both log lines are expected: the count is still attempted after the
  // block could not be written.
  backend_->fail("set_creation_block", "locked");
  backend_->fail("calculate_bundle_count", "busy");
  json message = stream_trade();
  message["block"] = 250;
  ASSERT_TRUE(process(message.dump()).ok());
  EXPECT_TRUE(log.contains("Failed to set creation_block for TokenMin: locked"));
  EXPECT_TRUE(log.contains("Failed to calculate bundle_count for TokenMin: busy"));
  EXPECT_EQ(backend_->inserted().size(), 1u);
  EXPECT_EQ(backend_->radar_calls().size(), 1u);
}

// When the trader is the token's creator, a buy adds to the stored holding and a sell subtracts
// from it. The new total is written, the cached token is invalidated, and then the action is
// reported by event and console line.
TEST_F(TradeTest, TracksTheCreatorsHolding) {
  struct Case {
    const char* kind;
    const char* trader;
    std::optional<double> held;
    double amount;
    const char* update;  // the recorded update, or empty when none
    const char* line;
  };
  // The first case covers two rules: addresses match without regard to case, and 1000 - 1500 stops
  // at 0 instead of going negative. An empty holding counts as 0, so a buy of 7 makes 7.
  const Case cases[] = {
      {"sell", "devwalletabc123", 1000, 1500, "update_dev_initial_buy TokenMint11pump 0.0",
       "👨💻 [DEV-ACTION] DevWalle SELL 1500 tokens (new total: 0)"},
      {"BUY", kDev, 1000, 250.5, "update_dev_initial_buy TokenMint11pump 1250.5",
       "👨💻 [DEV-ACTION] DevWalle BUY 250.5 tokens (new total: 1250.5)"},
      {"buy", kDev, std::nullopt, 7, "update_dev_initial_buy TokenMint11pump 7.0",
       "👨💻 [DEV-ACTION] DevWalle BUY 7 tokens (new total: 7)"},
      {"buy", "SomeoneElse", 1000, 7, "", ""},
  };
  for (const auto& c : cases) {
    auto backend = std::make_shared<fakes::FakeStreamBackend>();
    backend->put_row(kMint, {"Moon Cat", "MCAT", kDev, 1e9, c.held});
    backend->mark(kMint);
    json message = stream_trade(c.kind);
    message["traderPublicKey"] = c.trader;
    message["tokenAmount"] = c.amount;
    EXPECT_TRUE(runtime::block_on(process_stream_message(backend->services(), message.dump())).ok());
    // An empty update marks a trader who is not the creator; such a trade must leave no trace in
    // calls or events.
    if (*c.update == '\0') {
      EXPECT_THAT(backend->calls(), IsEmpty()) << c.kind;
      EXPECT_THAT(backend->events("dev_action"), IsEmpty());
      continue;
    }
    EXPECT_THAT(backend->calls(), ElementsAre(c.update, "invalidate_cached_token TokenMint11pump")) << c.kind;
    EXPECT_THAT(backend->console(), ElementsAre(c.line));
    ASSERT_EQ(backend->events("dev_action").size(), 1u);
    const json payload = json::parse(backend->events("dev_action")[0].payload);
    // The address comes from the row, not the message: the first case sent it in lower case, yet
    // the stored spelling is expected.
    EXPECT_EQ(payload["dev_address"], kDev);
    // The event keeps the kind as sent, while the console line shows it in upper case.
    EXPECT_EQ(payload["action"], c.kind);
    EXPECT_EQ(payload["timestamp"], 1'700'000'000'000);
    EXPECT_EQ(payload.size(), 9u);
  }
}

TEST_F(TradeTest, AFailedHoldingUpdateIsLoggedAndTheTradeGoesOn) {
  quorvel::testing::LogCapture log;
  backend_->put_row(kMint, {"Moon Cat", "MCAT", kDev, 1e9, 10.0});
  backend_->mark(kMint);
  backend_->fail("update_dev_initial_buy", "Database operation cancelled");
  json message = stream_trade();
  message["traderPublicKey"] = kDev;
  ASSERT_TRUE(process(message.dump()).ok());
  EXPECT_TRUE(log.contains("Failed to update dev_initial_buy for TokenMin: Database operation cancelled"));
  // The event would announce a total that was not stored, so it is withheld. The trade's own
  // update still goes out.
  EXPECT_THAT(backend_->events("dev_action"), IsEmpty());
  EXPECT_EQ(backend_->events("transaction-update").size(), 1u);
}

TEST_F(TradeTest, AFailedInsertStopsEverythingAfterIt) {
  // The creator and the wallet are both set to the trader of the message, so the holding update
  // and the own-trade checks would be due. Their absence below is therefore caused by the failed
  // insert.
  admit(kMint, {"Moon Cat", "MCAT", "Trader1", 1e9, 5.0});
  backend_->wallet = "Trader1";
  backend_->fail("insert_raw_transaction", "disk I/O error");
  runtime::Status status = process(stream_trade().dump());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Failed to insert transaction: disk I/O error");
  EXPECT_THAT(backend_->calls(), IsEmpty());
  EXPECT_THAT(backend_->events(), IsEmpty());
  EXPECT_THAT(backend_->radar_calls(), IsEmpty());
}

// Held, the writes go to the store after the radar, the score in the row,
// in the order and with the events of the road that waits for each; the
// developer's action is told once its holding's write is answered.
TEST_F(TradeTest, HeldWritesKeepTheOrderAndEventsOfTheWaitingRoad) {
  struct Case {
    const char* name;
    bool held;
    std::vector<std::string> writes;
    std::vector<std::string> events;
  };
  // The first trade adds 10 to a holding of 1000, hence 1010.0, and fixes the creation block at
  // 250; the second, from another trader in the same block, only recounts. The 7.5 after each held
  // insert is the radar score, which an insert made before the radar call cannot carry. The
  // operations are otherwise the same in both lists, but dev_action moves from first to third.
  const std::vector<Case> cases = {
      {"waiting for each write",
       false,
       {"insert sig-1", "update_dev_initial_buy TokenMint11pump 1010.0", "set_creation_block TokenMint11pump 250",
        "calculate_bundle_count TokenMint11pump", "insert sig-2", "calculate_bundle_count TokenMint11pump"},
       {"dev_action", "transaction-update", "individual-token-update", "transaction-update",
        "individual-token-update"}},
      {"held",
       true,
       {"insert sig-1 7.5", "update_dev_initial_buy TokenMint11pump 1010.0", "set_creation_block TokenMint11pump 250",
        "calculate_bundle_count TokenMint11pump", "insert sig-2 7.5", "calculate_bundle_count TokenMint11pump"},
       {"transaction-update", "individual-token-update", "dev_action", "transaction-update",
        "individual-token-update"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_shared<fakes::FakeStreamBackend>();
    backend->holds_writes = c.held;
    backend->radar_score = 7.5;
    backend->put_row(kMint, {"Moon Cat", "MCAT", kDev, 1e9, 1000.0});
    backend->mark(kMint);
    // Both messages go through the same services, because the second depends on the creation block
    // that the first one wrote.
    const StreamServices services = backend->services();
    json by_dev = stream_trade();
    by_dev["traderPublicKey"] = kDev;
    by_dev["tokenAmount"] = 10;
    by_dev["block"] = 250;
    json next = stream_trade();
    next["signature"] = "sig-2";
    next["block"] = 250;
    for (const json& message : {by_dev, next}) {
      EXPECT_TRUE(runtime::block_on(process_stream_message(services, message.dump())).ok());
    }
    EXPECT_EQ(backend->writes(), c.writes);
    std::vector<std::string> events;
    for (const auto& e : backend->events()) events.push_back(e.name);
    EXPECT_EQ(events, c.events);
    // Either way the row ends with the same holding; only the timing differs.
    EXPECT_EQ(backend->row(kMint)->dev_initial_buy, 1010.0);
  }
}

// With held writes the message has already succeeded by the time a write fails, so a failed insert
// is logged instead of returned, unlike in the waiting case. The holding is a write of its own: it
// is stored and announced even if the insert before it failed.
TEST_F(TradeTest, AHeldTradesFailedWritesAreLoggedOnceTheRoadHasGoneOn) {
  struct Case {
    const char* operation;
    const char* line;
    bool dev_action_told;  // only once the holding is stored
  };
  for (const Case c :
       {Case{"insert_raw_transaction", "Failed to insert transaction for TokenMin: disk I/O error", true},
        Case{"update_dev_initial_buy", "Failed to update dev_initial_buy for TokenMin: disk I/O error", false}}) {
    SCOPED_TRACE(c.operation);
    quorvel::testing::LogCapture log;
    auto backend = std::make_shared<fakes::FakeStreamBackend>();
    backend->holds_writes = true;
    backend->put_row(kMint, {"Moon Cat", "MCAT", kDev, 1e9, 10.0});
    backend->mark(kMint);
    backend->fail(c.operation, "disk I/O error");
    json message = stream_trade();
    message["traderPublicKey"] = kDev;
    // The status is ok in both cases, so the log is the only place where the failure shows.
    EXPECT_TRUE(runtime::block_on(process_stream_message(backend->services(), message.dump())).ok());
    EXPECT_EQ(backend->radar_calls().size(), 1u);
    EXPECT_EQ(backend->events("individual-token-update").size(), 1u);
    EXPECT_TRUE(log.contains(c.line));
    EXPECT_EQ(backend->events("dev_action").size(), c.dev_action_told ? 1u : 0u);
    EXPECT_EQ(backend->console().size(), c.dev_action_told ? 1u : 0u);
  }
}

TEST_F(TradeTest, OwnTradeChecksNeedTheWalletKey) {
  admit(kMint);
  ASSERT_TRUE(process(stream_trade().dump()).ok());
  EXPECT_THAT(backend_->calls(), IsEmpty());
  // Set between two messages: the first makes no own-trade call, the second makes both. Both
  // checks run although the message is a sell and its trader is not this wallet, so deciding
  // whether the trade is one's own is left to the called operations.
  backend_->wallet = "MyWallet";
  ASSERT_TRUE(process(stream_trade("sell").dump()).ok());
  EXPECT_THAT(backend_->calls(), ElementsAre("detect_own_buy_transaction TokenMint11pump MyWallet",
                                             "process_own_sell_transaction TokenMint11pump MyWallet"));
}

TEST_F(TradeTest, ARadarFailureIsLogged) {
  quorvel::testing::LogCapture log;
  admit(kMint);
  backend_->fail("process_radar_transaction", "cache\nlocked");
  ASSERT_TRUE(process(stream_trade().dump()).ok());
  // The line break in the error must appear as a backslash and an n, which keeps the entry on a
  // single log line.
  EXPECT_TRUE(log.contains("❌ Failed to process token transaction for cache: cache\\nlocked"));
}

TEST_F(TradeTest, OtherKindsStoreNothing) {
  admit(kMint);
  // Kinds are not trimmed, so "buy " with its trailing space is no buy.
  for (const char* kind : {"unknown", "transfer", "buy ", ""}) ASSERT_TRUE(process(stream_trade(kind).dump()).ok());
  json no_kind = stream_trade();
  no_kind.erase("txType");
  ASSERT_TRUE(process(no_kind.dump()).ok());
  EXPECT_THAT(backend_->inserted(), IsEmpty());
  // The mint is admitted here, so the absence of a read shows that the kind is examined before any
  // metadata.
  EXPECT_EQ(backend_->metadata_reads(), 0u);
}

TEST_F(TradeTest, AMigrationUpdatesTheBondingCurveSupplyOnly) {
  // Only the row is put in place; the mint is in neither set, so a migration does not need the
  // admission a trade does.
  backend_->put_row(kMint, {"Moon Cat", "MCAT", {}, 1e9, {}});
  json message = {{"txType", "Migrate"}, {"mint", kMint}, {"pool", "pump-amm"}, {"vTokensInBondingCurve", 206'900'000}};
  ASSERT_TRUE(process(message.dump()).ok());
  EXPECT_THAT(backend_->console(),
              ElementsAre("🔄 [MIGRATE] Token TokenMin migrated to pump-amm - updating initial_bonding_curve_supply",
                          "🔄 [MIGRATE] TokenMin - total_supply: 1000000000, vTokensInBondingCurve: 206900000, "
                          "new_initial_bonding_curve_supply: 793100000",
                          "✅ [MIGRATE] Successfully updated initial_bonding_curve_supply for TokenMin"));
  // The new supply is the total less what remains in the curve: 1,000,000,000 - 206,900,000 =
  // 793,100,000. The cache is invalidated after the write, so that a later read does not return
  // the old supply.
  EXPECT_THAT(backend_->calls(), ElementsAre("update_initial_bonding_curve_supply TokenMint11pump 793100000.0",
                                             "invalidate_cached_token TokenMint11pump"));
  EXPECT_THAT(backend_->inserted(), IsEmpty());
  EXPECT_THAT(backend_->events(), IsEmpty());
}

TEST_F(TradeTest, AMigrationWithoutUsableMetadataIsOnlyWarnedAbout) {
  struct Case {
    json message;
    std::optional<TokenMetadataFields> row;
    const char* failing;
    const char* warning;
  };
  // The cases follow the steps in order: find the row, take its total supply, write the new
  // supply, invalidate the cache. A failing metadata read gives the same warning as a missing row,
  // and a message without a mint is reported as "unknown".
  const Case cases[] = {
      {{{"txType", "migrate"}}, std::nullopt, "", "Cannot update initial_bonding_curve_supply for unknown - metadata not found"},
      {{{"txType", "migrate"}, {"mint", kMint}}, TokenMetadataFields{"A", "B", {}, {}, {}}, "",
       "Cannot update initial_bonding_curve_supply for TokenMin - total_supply is None"},
      {{{"txType", "migrate"}, {"mint", kMint}}, TokenMetadataFields{"A", "B", {}, 1e9, {}}, "get_token_metadata",
       "Cannot update initial_bonding_curve_supply for TokenMin - metadata not found"},
      {{{"txType", "migrate"}, {"mint", kMint}}, TokenMetadataFields{"A", "B", {}, 1e9, {}},
       "update_initial_bonding_curve_supply", "Failed to update initial_bonding_curve_supply for TokenMin: no"},
      {{{"txType", "migrate"}, {"mint", kMint}}, TokenMetadataFields{"A", "B", {}, 1e9, {}}, "invalidate_cached_token",
       "Failed to invalidate cache for TokenMin after migration: no"},
  };
  for (const auto& c : cases) {
    quorvel::testing::LogCapture log;
    auto backend = std::make_shared<fakes::FakeStreamBackend>();
    if (c.row) backend->put_row(kMint, *c.row);
    // An empty name means that no operation is made to fail; the case then rests on its row alone.
    if (*c.failing) backend->fail(c.failing, "no");
    EXPECT_TRUE(runtime::block_on(process_stream_message(backend->services(), c.message.dump())).ok());
    EXPECT_TRUE(log.contains(c.warning)) << c.warning;
    EXPECT_THAT(backend->inserted(), IsEmpty());
  }
}

}  // namespace
}  // namespace quorvel::stream
