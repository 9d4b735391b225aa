/*
 * Checks how a token's metadata is looked up by JSON-RPC: the exact request text, which paths of
 * an answer supply each field, and when the second endpoint is asked after the first. Endpoints
 * are read from the environment store, so the lookup tests point its two names at local fake
 * servers and count the requests that each receives. A lookup ends at the first endpoint whose
 * answer names the asset.
 */
#include "stream/metadata/asset_lookup.hpp"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>

#include "config/env_store.hpp"
#include "fakes/http_server.hpp"
#include "runtime/runtime.hpp"

namespace quorvel::stream::metadata {
namespace {

using fakes::FakeResponse;
using nlohmann::json;
using namespace std::chrono_literals;

// The answer both endpoints use for success. Its name, symbol and image sit in different places,
// under content.metadata and content.links.
const json kNamedAnswer = json::parse(R"({"jsonrpc":"2.0","id":"1","result":{"content":{
    "metadata":{"name":"Pepe","symbol":"PEPE"},"links":{"image":"https://img/p.png"}}}})");

// Compares text rather than parsed JSON, so the order of the keys is fixed too. A default nlohmann
// object would sort them and put "id" before "jsonrpc".
TEST(AssetRequest, BodyIsExact) {
  EXPECT_EQ(json_rpc_request_text(build_get_asset_request("MintAbc")),
            R"({"jsonrpc":"2.0","id":"1","method":"getAsset","params":["MintAbc"]})");
}

// Leaves telegram, twitter and website unset; linked() below adds them where a case needs them.
AssetMetadata asset(std::optional<std::string> name, std::optional<std::string> symbol,
                    std::optional<std::string> image) {
  AssetMetadata a;
  a.name = std::move(name);
  a.symbol = std::move(symbol);
  a.image = std::move(image);
  return a;
}

// An absent expected value means that the answer holds nothing usable, which differs from metadata
// with an empty name.
struct ExtractCase {
  std::string answer;
  std::optional<AssetMetadata> expected;
};

void PrintTo(const ExtractCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.answer); }

class ExtractAssetTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractAssetTest, FirstMatchingPathWins) {
  EXPECT_EQ(extract_asset_metadata(json::parse(GetParam().answer)), GetParam().expected) << GetParam().answer;
}

AssetMetadata linked(AssetMetadata a, std::optional<std::string> telegram, std::optional<std::string> twitter,
                     std::optional<std::string> website) {
  a.telegram = std::move(telegram);
  a.twitter = std::move(twitter);
  a.website = std::move(website);
  return a;
}

// An empty string counts as found, so the name "" wins over the later "Flat". For the image,
// content.links beats content.metadata and gives "L", while for twitter the metadata's "@m" is
// taken although links has "@l". A bare top-level name or image is read, but a bare top-level
// telegram is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractAssetTest,
    ::testing::Values(
        ExtractCase{R"({"result":{"content":{"metadata":{"name":""}},"metadata":{"name":"Flat"}}})",
                    asset("", std::nullopt, std::nullopt)},
        ExtractCase{R"({"name":"Top"})", asset("Top", std::nullopt, std::nullopt)},
        ExtractCase{R"({"result":{"content":{"symbol":"C"}},"asset":{"content":{"metadata":{"symbol":"A"}}}})",
                    asset(std::nullopt, "C", std::nullopt)},
        ExtractCase{R"({"result":{"content":{"links":{"image":"L"},"metadata":{"image":"M"}}}})",
                    asset(std::nullopt, std::nullopt, "L")},
        ExtractCase{R"({"image":"I","telegram":"no single-key path"})", asset(std::nullopt, std::nullopt, "I")},
        ExtractCase{R"({"result":{"content":{"links":{"twitter":"@l"},"metadata":{"name":"N","twitter":"@m"}}},
                        "metadata":{"website":"w.io","telegram":"t"}})",
                    linked(asset("N", std::nullopt, std::nullopt), "t", "@m", "w.io")},
        ExtractCase{R"({"result":{"content":{"links":{"external_url":"x"}}}})", std::nullopt},
        ExtractCase{R"({"jsonrpc":"2.0","id":"1","error":{"code":-32000,"message":"not found"}})", std::nullopt}));

class AssetLookupTest : public ::testing::Test {
 protected:
  // The environment store outlives a single test, so both names are cleared before each one and,
  // through TearDown, after it. A leftover endpoint would change which server the next test asks.
  void SetUp() override {
    config::EnvStore::remove(kFirstAssetEndpoint);
    config::EnvStore::remove(kSecondAssetEndpoint);
  }
  void TearDown() override { SetUp(); }

  // Blocks until the lookup is over. Set the endpoints and the answers before calling it.
  std::optional<AssetMetadata> lookup(std::chrono::milliseconds timeout = 5s) {
    return runtime::block_on(fetch_asset_metadata("MintAbc", timeout));
  }
  void answer_first(FakeResponse r) { first_.on("POST", "/rpc", std::move(r)); }
  void answer_second(FakeResponse r) { second_.on("POST", "/rpc", std::move(r)); }
  void set(std::string_view name, std::string value) { ASSERT_TRUE(config::EnvStore::set(name, value).ok()); }

  runtime::ScopedRuntime runtime_;
  fakes::HttpServer first_;
  fakes::HttpServer second_;
};

// The query string of the endpoint must reach the server unchanged, and the second server, though
// configured, must see no request.
TEST_F(AssetLookupTest, FirstEndpointThatNamesTheAssetAnswers) {
  answer_first(FakeResponse::json(kNamedAnswer));
  set(kFirstAssetEndpoint, first_.url("/rpc?api-key=k"));
  set(kSecondAssetEndpoint, second_.url("/rpc"));
  auto found = lookup();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, asset("Pepe", "PEPE", "https://img/p.png"));
  auto requests = first_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"jsonrpc":"2.0","id":"1","method":"getAsset","params":["MintAbc"]})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].query, "api-key=k");
  EXPECT_EQ(second_.request_count(), 0u);
}

// An unset first endpoint ends the lookup even though the second could answer. One that is set but
// blank behaves differently and moves on to the second, as the failover cases show.
TEST_F(AssetLookupTest, WithoutTheFirstEndpointNobodyIsAsked) {
  answer_second(FakeResponse::json(kNamedAnswer));
  set(kSecondAssetEndpoint, second_.url("/rpc"));
  EXPECT_FALSE(lookup());
  EXPECT_EQ(second_.request_count(), 0u);
}

// The name doubles as the test's suffix, so it must be unique and made of letters, digits or
// underscores. blank_value is used just when first is absent.
struct FailoverCase {
  std::string name;
  std::optional<FakeResponse> first;  // none: the first endpoint is blank
  std::string blank_value;
};

void PrintTo(const FailoverCase& c, std::ostream* os) { *os << c.name; }

class AssetFailoverTest : public AssetLookupTest, public ::testing::WithParamInterface<FailoverCase> {};

TEST_P(AssetFailoverTest, SecondEndpointIsAskedWithTheSameBody) {
  answer_second(FakeResponse::json(kNamedAnswer));
  set(kSecondAssetEndpoint, second_.url("/rpc"));
  if (GetParam().first) {
    answer_first(*GetParam().first);
    set(kFirstAssetEndpoint, first_.url("/rpc"));
  } else {
    set(kFirstAssetEndpoint, GetParam().blank_value);
  }
  // Short because of the "Hung" case, whose answer would take an hour. The second endpoint must
  // still get time to answer after the first has used up its 500 ms.
  auto found = lookup(500ms);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Pepe");
  auto asked = second_.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].body, R"({"jsonrpc":"2.0","id":"1","method":"getAsset","params":["MintAbc"]})");
  // Where the first endpoint was usable, it was asked exactly once: a failure there leads to the
  // second endpoint, not to another try.
  if (GetParam().first) {
    auto first = first_.requests();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].body, asked[0].body);
  }
}

// Several first answers arrive intact and still do not count: "OnlyLinks" is well formed but names
// nothing, and "ServerError" carries the full good body under status 500.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssetFailoverTest,
    ::testing::Values(
        FailoverCase{"EmptyFirst", std::nullopt, ""}, FailoverCase{"BlankFirst", std::nullopt, " \t "},
        FailoverCase{"OnlyLinks", FakeResponse::json(json::parse(R"({"result":{"content":{"links":{"twitter":"x"}}}})")),
                     ""},
        FailoverCase{"ErrorAnswer", FakeResponse::json(json::parse(R"({"error":{"code":-32602,"message":"bad"}})")), ""},
        FailoverCase{"ServerError", FakeResponse::json(kNamedAnswer, 500), ""},
        FailoverCase{"NotJson", FakeResponse::text("<html>"), ""},
        FailoverCase{"Dropped", FakeResponse::dropped(), ""},
        FailoverCase{"Hung", FakeResponse::json(kNamedAnswer).after(1h), ""}),
    [](const auto& info) { return info.param.name; });

// The first fails by its status, the second by an empty result with status 200. Each is asked
// once, so there is no second round.
TEST_F(AssetLookupTest, NobodyAnsweringGivesNothing) {
  answer_first(FakeResponse::text("", 503));
  answer_second(FakeResponse::json(json::parse(R"({"result":{}})")));
  set(kFirstAssetEndpoint, first_.url("/rpc"));
  set(kSecondAssetEndpoint, second_.url("/rpc"));
  EXPECT_FALSE(lookup());
  EXPECT_EQ(first_.request_count(), 1u);
  EXPECT_EQ(second_.request_count(), 1u);
}

// The byte 0xFF cannot occur in UTF-8. The store accepts such a value, but the lookup must pass
// over the endpoint without sending anything.
TEST_F(AssetLookupTest, EndpointIsNotAUtf8Text) {
  answer_first(FakeResponse::json(kNamedAnswer));
  set(kFirstAssetEndpoint, first_.url("/rpc?\xff"));
  EXPECT_FALSE(lookup());
  EXPECT_EQ(first_.request_count(), 0u);
}

}  // namespace
}  // namespace quorvel::stream::metadata
