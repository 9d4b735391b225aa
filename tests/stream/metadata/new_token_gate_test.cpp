/*
 * Checks what happens to a newly created token between its announcement and its metadata row. The
 * gate looks the token up at the asset endpoint, asks the clone filter when the names are usable,
 * then either fetches the document at the token's address or, without one, stores a row from the
 * asset answer. The tests follow each path through the rows, both mint sets, the request counts
 * and the gate's log lines. They differ mainly in when a mint is marked: a token with an address
 * is marked even if its fetch stored nothing, one without needs a stored row.
 */
#include "stream/metadata/new_token_gate.hpp"

#include <gmock/gmock.h>

#include "metadata_services.hpp"

namespace quorvel::stream::metadata {
namespace {

using fakes::FakeResponse;
using ::testing::Contains;
using Mints = MintSet::Mints;

const std::string kGateMint = "GateMintXyzGateMintXyzGateMintXyzGateMint12";
// The first eight characters of kGateMint, the form in which the gate's log lines show a mint.
const std::string kGateShort = "GateMint";
const char* const kGateDocument = R"({"name":"Pepe","symbol":"PEPE"})";

class NewTokenGateTest : public MetadataServicesTest {
 protected:
  void gate(std::optional<std::string> uri, TokenCreationValues values = {}) {
    runtime::block_on(fetch_metadata_and_check_clone(fetcher(), sets_, NewToken{kGateMint, std::move(uri), values}, store_));
  }
  // Registers the names under another mint, dated one minute before the test clock (1700000000 -
  // 60 = 1699999940 s), so that the gate's token comes second. The filter must accept it,
  // otherwise there is no original to clone.
  void seed_original(const std::string& name, const std::string& symbol) {
    auto r = runtime::block_on(filter_->check_token("OriginalMint", name, symbol, std::nullopt, kNowMs / 1000 - 60));
    ASSERT_TRUE(r.ok() && r.value());
  }
  Mints anti_spam() { return runtime::block_on(sets_.anti_spam_cache.snapshot()); }
  Mints metadata_mints() { return runtime::block_on(sets_.metadata_mints.snapshot()); }
  // The gate logs under the websocket target, apart from the fetcher's own lines.
  std::vector<std::string> gate_lines() const { return messages("quorvel_v2_lib::websocket"); }

  MintSets sets_;
};

// A failed lookup costs a warning but does not stop the token: the gateway still supplies the
// document. No request reaches the rpc server, as no endpoint is configured.
TEST_F(NewTokenGateTest, WithoutAnAssetEndpointATokenWithAnAddressIsFetchedAndMarked) {
  config::EnvStore::remove(kFirstAssetEndpoint);
  gateways_answer(FakeResponse::text(kGateDocument));
  gate("ipfs://QmCid");
  EXPECT_THAT(gate_lines(), ::testing::ElementsAre("WARN ⚠️ [METADATA] Failed to fetch metadata from Helius for " + kGateShort));
  EXPECT_TRUE(store_->row(kGateMint));
  EXPECT_EQ(anti_spam(), Mints{kGateMint});
  EXPECT_EQ(metadata_mints(), Mints{kGateMint});
  EXPECT_EQ(rpc_.request_count(), 0u);
}

TEST_F(NewTokenGateTest, WithoutAnAssetEndpointATokenWithoutAddressIsLeftAlone) {
  config::EnvStore::remove(kFirstAssetEndpoint);
  gate(std::nullopt);
  EXPECT_EQ(store_->insert_attempts().size(), 0u);
  EXPECT_TRUE(anti_spam().empty());
  EXPECT_TRUE(metadata_mints().empty());
}

// Without a name there is nothing to compare, so the clone check is skipped and the filter must
// hold no entry under a placeholder name. The row still gets the symbol and image, while the
// twitter value inside "metadata" is not carried over. The mint enters metadata_mints but not the
// anti-spam set.
TEST_F(NewTokenGateTest, SymbolWithoutNameSkipsTheCheckAndStoresTheAssetRow) {
  nlohmann::json answer = nlohmann::json::parse(R"({"result":{"content":{
      "metadata":{"symbol":"SYM","twitter":"@not-used"},"links":{"image":"https://img/s.png"}}}})");
  helius_answers(answer);
  TokenCreationValues values{1e9, 9e8, 1e8, 3e-8, std::string("Dev"), true};
  gate(std::nullopt, values);
  EXPECT_THAT(gate_lines(),
              ::testing::ElementsAre("INFO ⏭️ [ANTI-CLONE] Skipping check for " + kGateShort + " - invalid/missing metadata"));
  TokenMetadata expected = new_metadata_row(kGateMint, "", kNowMs, values);
  expected.symbol = "SYM";
  expected.image = "https://img/s.png";
  EXPECT_EQ(store_->row(kGateMint), expected);
  EXPECT_EQ(store_->row(kGateMint)->decimals, 9);
  EXPECT_EQ(store_->row(kGateMint)->bundle_count, 0);
  EXPECT_FALSE(original_exists("unknown", "sym"));
  EXPECT_TRUE(anti_spam().empty());
  EXPECT_EQ(metadata_mints(), Mints{kGateMint});
  // This path asks the endpoint twice, where a blocked clone is settled after one request.
  EXPECT_EQ(rpc_.request_count(), 2u);
}

class GateCloneTest : public NewTokenGateTest, public ::testing::WithParamInterface<bool> {};

// "pepe" / "$PEPE" counts as a clone of "Pepe" / "PEPE", so letter case and the leading dollar
// sign make no difference. The block comes before any gateway request, with or without an address.
TEST_P(GateCloneTest, CloneIsNeitherStoredNorMarked) {
  seed_original("Pepe", "PEPE");
  helius_names("pepe", "$PEPE");
  gateways_answer(FakeResponse::text(kGateDocument));
  gate(GetParam() ? std::optional<std::string>("ipfs://QmCid") : std::nullopt);
  EXPECT_THAT(gate_lines(), Contains("WARN 🚫 [ANTI-CLONE] Blocked clone token: pepe / $PEPE (" + kGateShort + ")"));
  EXPECT_EQ(store_->insert_attempts().size(), 0u);
  EXPECT_EQ(gateways_.request_count(), 0u);
  EXPECT_EQ(rpc_.request_count(), 1u);
  EXPECT_TRUE(anti_spam().empty());
  EXPECT_TRUE(metadata_mints().empty());
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAddress, GateCloneTest, ::testing::Bool());

// The asset endpoint keeps its default error here, so the gate has no names to check and the clone
// is found later, inside the fetch. The mint is marked although no row was stored.
TEST_F(NewTokenGateTest, TokenWithAnAddressIsMarkedWhateverTheFetchAchieved) {
  seed_original("Pepe", "PEPE");
  gateways_answer(FakeResponse::text(kGateDocument));
  gate("ipfs://QmCid");
  EXPECT_TRUE(log_.contains("REJECTED by clone filter"));
  EXPECT_EQ(store_->row_count(), 0u);
  EXPECT_EQ(anti_spam(), Mints{kGateMint});
  EXPECT_EQ(metadata_mints(), Mints{kGateMint});
}

// The upper-case scheme is not taken for IPFS, so the scripted gateways do not help and nothing is
// stored.
TEST_F(NewTokenGateTest, TokenWithAnAddressIsMarkedWhenNothingWasStored) {
  gateways_answer(FakeResponse::text("", 404));
  gate("IPFS://nowhere");
  EXPECT_TRUE(log_.contains("will NOT appear in radar"));
  EXPECT_EQ(anti_spam(), Mints{kGateMint});
  EXPECT_EQ(metadata_mints(), Mints{kGateMint});
}

TEST_F(NewTokenGateTest, AllowedTokenIsFetchedWithItsCreationValues) {
  helius_names("Pepe", "PEPE");
  gateways_answer(FakeResponse::text(kGateDocument));
  gate("ipfs://QmCid", TokenCreationValues{.dev_initial_buy = 42.0, .dev_address = "Dev"});
  EXPECT_TRUE(gate_lines().empty());
  auto row = store_->row(kGateMint);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->uri, "ipfs://QmCid");
  EXPECT_EQ(row->dev_initial_buy, 42.0);
  EXPECT_EQ(row->dev_address, "Dev");
  EXPECT_EQ(metadata_mints(), Mints{kGateMint});
}

// The insert is tried once and refused. Unlike the path with an address, this one marks a mint
// only after its row is in the table.
TEST_F(NewTokenGateTest, RefusedAssetRowIsNotMarked) {
  helius_names("Alpha", "ALP");
  store_->fail_inserts("constraint failed");
  gate(std::nullopt);
  EXPECT_EQ(store_->insert_attempts().size(), 1u);
  EXPECT_TRUE(metadata_mints().empty());
  EXPECT_TRUE(anti_spam().empty());
  EXPECT_TRUE(gate_lines().empty());
}

}  // namespace
}  // namespace quorvel::stream::metadata
