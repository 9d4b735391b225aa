/*
 * Follows a metadata fetch from the stored-row check through gateways, direct address and asset
 * lookup to the clone filter and the store. The fixture supplies fake servers, a store and a
 * captured log, and each test judges the outcome by request counts, log lines, the stored row and
 * the set of mints in flight. A mint is claimed while its fetch runs. The claim is released after
 * success or complete failure but kept after a clone rejection, so a repeated fetch of a rejected
 * mint does no work.
 */
#include "stream/metadata/metadata_fetch.hpp"

#include <gmock/gmock.h>

#include "metadata_services.hpp"
#include "runtime/spawn.hpp"

namespace quorvel::stream::metadata {
namespace {

using fakes::FakeResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

const std::string kFetchMint = "MintAAAAbbbbCCCCddddEEEEffffGGGGhhhhIIIIjjjj";
// Log lines show the first eight characters of a mint, while the rotation's own error text carries
// it whole.
const std::string kFetchShort = "MintAAAA";
const char* const kFetchDocument =
    R"({"name":"Pepe","symbol":"PEPE","description":"a frog","image":"ipfs://QmImg","showName":true,
        "createdOn":"https://pump.fun","twitter":"@pepe","telegram":"t.me/pepe","website":"pepe.io"})";

class MetadataFetchTest : public MetadataServicesTest {
 protected:
  // Registers another mint under these names, dated 300 seconds before the test clock, so that a
  // later token with the same names is taken for a clone. A failed assertion here leaves just this
  // helper, not the calling test.
  void seed_original(const std::string& name, const std::string& symbol) {
    auto r = runtime::block_on(filter_->check_token("OriginalMint", name, symbol, std::nullopt, kNowMs / 1000 - 300));
    ASSERT_TRUE(r.ok() && r.value());
  }
  // Sums the three fake servers, so zero means that no source at all was contacted.
  std::size_t all_requests() const {
    return gateways_.request_count() + web_.request_count() + rpc_.request_count();
  }
};

// The row holds nothing but the mint, and that is enough to stop the fetch before it sends, logs
// or inserts anything.
TEST_F(MetadataFetchTest, StoredRowMeansNoRequestAndNoLine) {
  store_->put(TokenMetadata{.mint = kFetchMint});
  fetch(kFetchMint, "ipfs://QmCid");
  EXPECT_EQ(all_requests(), 0u);
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(fetcher().in_flight().contains(kFetchMint));
  EXPECT_EQ(store_->insert_attempts().size(), 0u);
}

TEST_F(MetadataFetchTest, IpfsDocumentIsScreenedAndStored) {
  gateways_answer(FakeResponse::text(kFetchDocument), 1);
  // Positional values, in the order total supply, bonding curve supply, developer's first buy,
  // price, developer address and mayhem flag, as the expected row below shows.
  TokenCreationValues values{1e9, 9.3e8, 7e7, 2.8e-8, std::string("DevWallet"), true};
  fetch(kFetchMint, "ipfs://QmCid", values);

  // ElementsAre fixes the number and order of the lines, so an added log line breaks this test.
  EXPECT_THAT(messages(),
              ElementsAre("INFO ✅ [METADATA-FETCH] Successfully fetched IPFS metadata for token " + kFetchShort,
                          "INFO 📝 [METADATA-PARSE] Token " + kFetchShort + " has name=Some(\"Pepe\"), symbol=Some(\"PEPE\")",
                          "INFO ✅ [ANTI-CLONE] Token " + kFetchShort + " passed clone filter check",
                          "INFO ✅ [METADATA-DB] Successfully stored metadata for token " + kFetchShort +
                              " (name=Some(\"Pepe\"), symbol=Some(\"PEPE\"))"));
  const TokenMetadata expected{.mint = kFetchMint,
                               .name = "Pepe",
                               .symbol = "PEPE",
                               .image = "ipfs://QmImg",
                               .description = "a frog",
                               .created_on = "https://pump.fun",
                               .twitter = "@pepe",
                               .telegram = "t.me/pepe",
                               .website = "pepe.io",
                               .uri = "ipfs://QmCid",
                               .fetched_at = kNowMs,
                               .mayhem_mode = true,
                               .total_supply = 1e9,
                               .initial_bonding_curve_supply = 9.3e8,
                               .dev_initial_buy = 7e7,
                               .initial_price = 2.8e-8,
                               .dev_address = "DevWallet"};
  EXPECT_EQ(store_->row(kFetchMint), expected);
  EXPECT_EQ(rpc_.request_count(), 0u);
  // The filter keeps names in lower case, so "Pepe" and "PEPE" are both found as "pepe".
  EXPECT_TRUE(original_exists("pepe", "pepe"));
  EXPECT_FALSE(fetcher().in_flight().contains(kFetchMint));
}

// The address points at a working server, but its /ipfs/ path sends it to the gateways. The count
// of zero on web_ shows the original host was left alone.
TEST_F(MetadataFetchTest, WebAddressWithAnIpfsPathGoesToTheGatewaysFirst) {
  gateways_answer(FakeResponse::text(kFetchDocument));
  fetch(kFetchMint, web_.url("/ipfs/QmCid/meta.json"));
  ASSERT_EQ(gateways_.request_count(), 1u);
  EXPECT_EQ(gateways_.requests()[0].path, "/g1/ipfs/QmCid/meta.json");
  EXPECT_EQ(web_.request_count(), 0u);
  EXPECT_TRUE(store_->row(kFetchMint));
}

TEST_F(MetadataFetchTest, FailedRotationFallsBackToTheAddressItself) {
  gateways_answer(FakeResponse::text("", 404));
  web_.on("GET", "/ipfs/QmCid", FakeResponse::text(kFetchDocument));
  const std::string uri = web_.url("/ipfs/QmCid");
  fetch(kFetchMint, uri);
  auto lines = messages();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "WARN ⚠️ [METADATA-FETCH] IPFS rotation failed for token " + kFetchShort +
                          ", trying direct: All IPFS gateways failed for token " + kFetchMint);
  // Two gateways are configured here; both are tried before the address itself.
  EXPECT_EQ(gateways_.request_count(), 2u);
  EXPECT_EQ(web_.request_count(), 1u);
  ASSERT_TRUE(store_->row(kFetchMint));
  // The row keeps the address as it was given, not that of the gateway or server which answered.
  EXPECT_EQ(store_->row(kFetchMint)->uri, uri);
}

TEST_F(MetadataFetchTest, PlainWebAddressIsFetchedDirectly) {
  web_.on("GET", "/meta.json", FakeResponse::text(kFetchDocument));
  const std::string uri = web_.url("/meta.json");
  fetch(kFetchMint, uri);
  auto lines = messages();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "INFO 🔗 [METADATA-FETCH] Fetching direct metadata for token " + kFetchShort + " from " + uri);
  EXPECT_EQ(lines[1], "INFO 📝 [METADATA-PARSE] Token " + kFetchShort + " has name=Some(\"Pepe\"), symbol=Some(\"PEPE\")");
  EXPECT_EQ(gateways_.request_count(), 0u);
  EXPECT_TRUE(store_->row(kFetchMint));
}

TEST_F(MetadataFetchTest, CapitalSchemeIsNotIpfs) {
  fetch(kFetchMint, "IPFS://QmCid");
  EXPECT_EQ(gateways_.request_count(), 0u);
  auto lines = messages();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "INFO 🔗 [METADATA-FETCH] Fetching direct metadata for token " + kFetchShort + " from IPFS://QmCid");
}

TEST_F(MetadataFetchTest, AllSourcesFailingEndsWithTheFinalLinesAndReleasesTheClaim) {
  gateways_answer(FakeResponse::text("", 404));
  fetch(kFetchMint, "ipfs://QmCid");
  auto lines = messages();
  ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "WARN ⚠️ [METADATA-FETCH] IPFS rotation failed for token " + kFetchShort +
                          ", trying direct: All IPFS gateways failed for token " + kFetchMint);
  EXPECT_EQ(lines[1], "WARN ⚠️ [METADATA-PARSE] Token " + kFetchShort + " metadata parsing failed or missing name/symbol");
  EXPECT_THAT(lines[2], StartsWith("ERROR ❌ [METADATA-FETCH] Fetch error for token " + kFetchShort +
                                   ": Failed to fetch metadata: "));
  EXPECT_EQ(lines[3], "INFO 🔄 [METADATA-HELIUS] Trying Helius fallback for token " + kFetchShort);
  EXPECT_EQ(lines[4], "WARN ❌ [METADATA-HELIUS] Helius also failed to provide metadata for token " + kFetchShort);
  EXPECT_EQ(lines[5], "ERROR ❌ [METADATA-FINAL] Token " + kFetchShort +
                          " completely failed metadata fetch and storage - will NOT appear in radar");
  EXPECT_EQ(lines[6], "ERROR ❌ [METADATA-FINAL] URI was: ipfs://QmCid");
  // Searches the whole log, since the error text of a failed request could carry the key along.
  for (const auto& line : log_.lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr("SECRET-KEY")));
  EXPECT_FALSE(fetcher().in_flight().contains(kFetchMint));
  EXPECT_EQ(rpc_.request_count(), 1u);

  // A repeat goes through all sources again, taking the counts from 2 to 4 and from 1 to 2, which
  // could not happen if the claim were still held.
  fetch(kFetchMint, "ipfs://QmCid");
  EXPECT_EQ(gateways_.request_count(), 4u);
  EXPECT_EQ(rpc_.request_count(), 2u);
}

// An image alone does not make a usable document. The fetch counts as successful, no parse warning
// follows, and the next line is already the asset lookup.
TEST_F(MetadataFetchTest, DocumentWithoutNameOrSymbolGoesSilentlyToTheAssetLookup) {
  gateways_answer(FakeResponse::text(R"({"image":"ipfs://QmOnlyImage"})"));
  nlohmann::json answer = nlohmann::json::parse(R"({"result":{"content":{
      "metadata":{"name":"Helius","symbol":"HEL","twitter":"@h"},"links":{"image":"https://img/h.png"}}}})");
  helius_answers(answer);
  fetch(kFetchMint, "ipfs://QmCid", TokenCreationValues{.dev_address = "Dev"});
  EXPECT_THAT(messages(),
              ElementsAre("INFO ✅ [METADATA-FETCH] Successfully fetched IPFS metadata for token " + kFetchShort,
                          "INFO 🔄 [METADATA-HELIUS] Trying Helius fallback for token " + kFetchShort,
                          "INFO ✅ [METADATA-HELIUS] Got Helius metadata for token " + kFetchShort +
                              ": name=Some(\"Helius\"), symbol=Some(\"HEL\")",
                          "INFO ✅ [METADATA-HELIUS-DB] Successfully stored Helius metadata for token " + kFetchShort));
  auto row = store_->row(kFetchMint);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name, "Helius");
  EXPECT_EQ(row->image, "https://img/h.png");
  EXPECT_EQ(row->twitter, "@h");
  // The row is built from the asset answer, with the address and developer wallet carried over
  // from the call.
  EXPECT_FALSE(row->description);
  EXPECT_FALSE(row->created_on);
  EXPECT_EQ(row->uri, "ipfs://QmCid");
  EXPECT_EQ(row->dev_address, "Dev");
  // The asset answer names no decimals, yet the row must hold 9.
  EXPECT_EQ(row->decimals, 9);
  EXPECT_EQ(row->fetched_at, kNowMs);
  auto asked = rpc_.requests();
  ASSERT_EQ(asked.size(), 1u);
  // Compared as raw text, so the order of the JSON keys matters as well as their values.
  EXPECT_EQ(asked[0].body, R"({"jsonrpc":"2.0","id":"1","method":"getAsset","params":[")" + kFetchMint + "\"]}");
}

// "unknown" stands in for the missing name in the filter alone; the stored row leaves the name
// unset.
TEST_F(MetadataFetchTest, SymbolWithoutNameIsScreenedAsUnknown) {
  gateways_answer(FakeResponse::text(R"({"symbol":"SYM"})"));
  fetch(kFetchMint, "ipfs://QmCid");
  EXPECT_TRUE(original_exists("unknown", "sym"));
  auto row = store_->row(kFetchMint);
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->name);
  EXPECT_EQ(row->symbol, "SYM");
  EXPECT_THAT(messages(), ::testing::Contains("INFO 📝 [METADATA-PARSE] Token " + kFetchShort +
                                              " has name=None, symbol=Some(\"SYM\")"));
}

// An empty string is a present name: it is screened as "" rather than "unknown", is stored as it
// is and does not trigger the asset lookup.
TEST_F(MetadataFetchTest, EmptyNameCountsAsAName) {
  gateways_answer(FakeResponse::text(R"({"name":"","symbol":"S"})"));
  fetch(kFetchMint, "ipfs://QmCid");
  EXPECT_TRUE(original_exists("", "s"));
  ASSERT_TRUE(store_->row(kFetchMint));
  EXPECT_EQ(store_->row(kFetchMint)->name, "");
  EXPECT_EQ(rpc_.request_count(), 0u);
}

// Keeping the claim is what stops a rejected mint from being fetched again. The second call
// therefore adds neither a log line nor a request.
TEST_F(MetadataFetchTest, CloneStoresNothingAndStaysClaimed) {
  seed_original("Pepe", "PEPE");
  gateways_answer(FakeResponse::text(kFetchDocument));
  fetch(kFetchMint, "ipfs://QmCid");
  auto lines = messages();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "WARN 🚫 [ANTI-CLONE] Token " + kFetchShort + " REJECTED by clone filter (name=Pepe, symbol=PEPE)");
  EXPECT_EQ(store_->row_count(), 0u);
  EXPECT_EQ(rpc_.request_count(), 0u);
  EXPECT_TRUE(fetcher().in_flight().contains(kFetchMint));

  const std::size_t before = all_requests();
  log_.clear();
  fetch(kFetchMint, "ipfs://QmCid");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(all_requests(), before);
}

// The empty document leads to the asset lookup, whose names match the seeded original. Here the
// rejection writes no line of its own, so the last message is still the one announcing the found
// record.
TEST_F(MetadataFetchTest, CloneFoundByTheAssetLookupStoresNothingSilently) {
  seed_original("Pepe", "PEPE");
  gateways_answer(FakeResponse::text("{}"));
  helius_names("Pepe", "PEPE");
  fetch(kFetchMint, "ipfs://QmCid");
  auto lines = messages();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), StartsWith("INFO ✅ [METADATA-HELIUS] Got Helius metadata"));
  EXPECT_EQ(store_->row_count(), 0u);
  EXPECT_TRUE(fetcher().in_flight().contains(kFetchMint));
}

// The first insert is refused and the second succeeds, hence two attempts. Both sources give the
// same names, and the mint must not be rejected as a clone of itself after its first screening.
TEST_F(MetadataFetchTest, RefusedDocumentRowFallsBackToTheAssetLookup) {
  store_->fail_inserts("disk full");
  gateways_answer(FakeResponse::text(kFetchDocument));
  helius_names("Pepe", "PEPE");
  fetch(kFetchMint, "ipfs://QmCid");
  auto lines = messages();
  EXPECT_THAT(lines, ::testing::Contains("ERROR ❌ [METADATA-DB] Failed to insert metadata for token " + kFetchShort +
                                         ": disk full"));
  EXPECT_THAT(lines, ::testing::Contains("ERROR ❌ [METADATA-DB] Token data: name=Some(\"Pepe\"), "
                                         "symbol=Some(\"PEPE\"), uri=ipfs://QmCid"));
  EXPECT_EQ(lines.back(), "INFO ✅ [METADATA-HELIUS-DB] Successfully stored Helius metadata for token " + kFetchShort);
  EXPECT_EQ(store_->insert_attempts().size(), 2u);
  EXPECT_TRUE(store_->row(kFetchMint));
}

// The capital scheme avoids the gateways and the direct fetch fails, which leaves the asset
// lookup. An image is enough for that record to be stored, and the filter sees "unknown" with an
// empty symbol.
TEST_F(MetadataFetchTest, AssetRecordWithOnlyAnImageIsStoredWithoutNames) {
  gateways_answer(FakeResponse::text("", 500));
  helius_names(std::nullopt, std::nullopt, "https://img/only.png");
  fetch(kFetchMint, "IPFS://upper");
  EXPECT_THAT(messages(), ::testing::Contains("INFO ✅ [METADATA-HELIUS] Got Helius metadata for token " + kFetchShort +
                                              ": name=None, symbol=None"));
  EXPECT_TRUE(original_exists("unknown", ""));
  auto row = store_->row(kFetchMint);
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->name);
  EXPECT_FALSE(row->symbol);
  EXPECT_EQ(row->image, "https://img/only.png");
}

// A read error is treated as if no row existed, so a locked database costs an extra fetch rather
// than the token's metadata.
TEST_F(MetadataFetchTest, FailedRowLookupCountsAsNoRow) {
  store_->fail_reads("database is locked");
  gateways_answer(FakeResponse::text(kFetchDocument));
  fetch(kFetchMint, "ipfs://QmCid");
  EXPECT_TRUE(store_->row(kFetchMint));
}

// Guards the shortening of mints against input with fewer than eight characters.
TEST_F(MetadataFetchTest, ShortAddressIsWhole) {
  gateways_answer(FakeResponse::text(kFetchDocument));
  fetch("abc", "ipfs://QmCid");
  EXPECT_THAT(messages(), ::testing::Contains("INFO ✅ [ANTI-CLONE] Token abc passed clone filter check"));
}

// The 500ms delay keeps the first fetch busy. Waiting for its request makes sure the claim is
// taken before the second call starts; without that wait either call could come first.
TEST_F(MetadataFetchTest, SecondFetchOfAMintInProgressReturnsAtOnce) {
  gateways_answer(FakeResponse::text(kFetchDocument).after(500ms), 1);
  auto first = runtime::spawn(fetcher().fetch_token_metadata(store_, kFetchMint, "ipfs://QmCid", 5, {}));
  ASSERT_TRUE(gateways_.wait_for_requests(1, 5s));
  fetch(kFetchMint, "ipfs://QmCid");
  EXPECT_TRUE(fetcher().in_flight().contains(kFetchMint));
  EXPECT_EQ(gateways_.request_count(), 1u);
  // Joining lets the first fetch finish, after which one request, one insert and one success line
  // show that the second call did no work.
  ASSERT_TRUE(runtime::block_on(first.join()).ok());
  EXPECT_EQ(gateways_.request_count(), 1u);
  EXPECT_EQ(store_->insert_attempts().size(), 1u);
  EXPECT_EQ(log_.count("Successfully stored metadata"), 1u);
  EXPECT_FALSE(fetcher().in_flight().contains(kFetchMint));
}

// The provider would answer after an hour, so the test ends only because the 300ms limit cuts the
// lookup short. The final lines and the release of the claim must still follow.
TEST_F(MetadataFetchTest, HungAssetProviderStillReleasesTheClaim) {
  setup_.asset_lookup_timeout = 300ms;
  rpc_.on("POST", "/helius", FakeResponse::json({{"result", 1}}).after(1h));
  fetch(kFetchMint, "IPFS://nothing");
  EXPECT_EQ(log_.count("[METADATA-FINAL] URI was: IPFS://nothing"), 1u);
  EXPECT_FALSE(fetcher().in_flight().contains(kFetchMint));
}

// Seeding the same odd names makes the first fetch end in a rejection, which covers the parse and
// clone lines. The second mint covers the lines that print the address, and is itself cut to
// "OtherMin".
TEST_F(MetadataFetchTest, OutsideTextsAreEscapedInEveryLine) {
  seed_original("Evil\r\nINFO fake", "\x1b[2J");
  gateways_answer(FakeResponse::text(R"({"name":"Evil\r\nINFO fake","symbol":"\u001b[2J"})"));
  fetch(kFetchMint, "ipfs://QmCid");
  fetch("OtherMint", "IPFS://bad\r\nuri");
  auto lines = messages();
  EXPECT_THAT(lines, ::testing::Contains("INFO 🔗 [METADATA-FETCH] Fetching direct metadata for token OtherMin from "
                                         "IPFS://bad\\r\\nuri"));
  EXPECT_THAT(lines, ::testing::Contains("ERROR ❌ [METADATA-FINAL] URI was: IPFS://bad\\r\\nuri"));
  EXPECT_THAT(lines, ::testing::Contains("INFO 📝 [METADATA-PARSE] Token " + kFetchShort +
                                         " has name=Some(\"Evil\\r\\nINFO fake\"), symbol=Some(\"\\u{1b}[2J\")"));
  EXPECT_THAT(lines, ::testing::Contains("WARN 🚫 [ANTI-CLONE] Token " + kFetchShort +
                                         " REJECTED by clone filter (name=Evil\\r\\nINFO fake, symbol=\\u{1b}[2J)"));
  // A raw line break would let a token name begin a log line of its own, and a raw escape
  // character could drive the terminal showing the log.
  for (const auto& line : log_.lines()) {
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
  }
}

// With room for one rejected claim, the claim of the second clone pushes out the first. CloneOne
// could then be fetched again, which is the price of keeping the set from growing without end.
TEST_F(MetadataFetchTest, RejectedClaimsAreBounded) {
  setup_.max_rejected_claims = 1;
  seed_original("Pepe", "PEPE");
  gateways_answer(FakeResponse::text(kFetchDocument));
  fetch("CloneOne", "ipfs://QmCid");
  fetch("CloneTwo", "ipfs://QmCid");
  EXPECT_FALSE(fetcher().in_flight().contains("CloneOne"));
  EXPECT_TRUE(fetcher().in_flight().contains("CloneTwo"));
}

}  // namespace
}  // namespace quorvel::stream::metadata
