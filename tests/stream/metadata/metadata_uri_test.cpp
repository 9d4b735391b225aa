/*
 * Checks by tables of cases how a metadata address is found in a stream message, how an IPFS
 * address is recognised and how it is moved to another gateway. Each table feeds one parameterized
 * test that makes a single comparison, so a new rule needs just a new row. A separate test covers
 * the depth at which the search through nested JSON gives up.
 */
#include "stream/metadata/metadata_uri.hpp"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>

namespace quorvel::stream::metadata {
namespace {

using nlohmann::json;

// One JSON message as text and the address expected from it; nullopt means that no address may be
// found.
struct UriCase {
  std::string message;
  std::optional<std::string> uri;
};

void PrintTo(const UriCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.message); }

class ExtractUriTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(ExtractUriTest, FindsTheMetadataAddress) {
  EXPECT_EQ(extract_metadata_uri(json::parse(GetParam().message)), GetParam().uri) << GetParam().message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractUriTest,
    ::testing::Values(UriCase{R"({"uri":"https://example.com/meta.json"})", "https://example.com/meta.json"},
                      UriCase{R"({"uri":"ipfs://QmA","image":"ipfs://QmB"})", "ipfs://QmA"},
                      UriCase{R"({"uri":"ftp://host/x","name":"plain"})", std::nullopt},
                      UriCase{R"({"uri":"","metadata":{"uri":"https://m/x"}})", "https://m/x"},
                      UriCase{R"({"metadata":{"uri":"http://m/y"}})", "http://m/y"},
                      UriCase{R"({"metadata":"ipfs://QmText"})", "ipfs://QmText"},
                      UriCase{R"({"name":"x","image":"ipfs://QmImage"})", "ipfs://QmImage"},
                      UriCase{R"({"b":"https://gw.io/ipfs/QmB","a":["x","ipfs://QmA"]})", "ipfs://QmA"},
                      UriCase{R"({"link":"https://example.com/plain.json"})", std::nullopt},
                      UriCase{R"({"uri":5,"list":[null,true,3,{"deep":"ipfs://QmDeep"}]})", "ipfs://QmDeep"},
                      UriCase{R"(["https://a/ipfs/Qm1","ipfs://Qm2"])", "https://a/ipfs/Qm1"},
                      UriCase{R"({"uri":"IPFS://QmUpper"})", std::nullopt}));

TEST(FindIpfsUri, SearchStopsAtTheReadersDepth) {
  json deep = "ipfs://QmDeep";
  // Each turn wraps the value in another one-element array, so the address ends up 200 levels
  // down. Together with the 10 levels below, this places the limit between the two depths without
  // fixing its exact value.
  for (int i = 0; i < 200; ++i) deep = json::array({deep});
  EXPECT_EQ(find_ipfs_uri(deep), std::nullopt);
  json shallow = "ipfs://QmNear";
  for (int i = 0; i < 10; ++i) shallow = json::array({shallow});
  EXPECT_EQ(find_ipfs_uri(shallow), "ipfs://QmNear");
}

struct GatewayCase {
  std::string uri;
  std::string url;
};

void PrintTo(const GatewayCase& c, std::ostream* os) { *os << c.uri; }

class GatewayUrlTest : public ::testing::TestWithParam<GatewayCase> {};

TEST_P(GatewayUrlTest, MovesTheContentPathToTheGateway) {
  EXPECT_EQ(ipfs_gateway_url(GetParam().uri, "https://gw.example/ipfs/"), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayUrlTest,
    ::testing::Values(GatewayCase{"ipfs://QmCid/meta.json", "https://gw.example/ipfs/QmCid/meta.json"},
                      GatewayCase{"https://other.io/ipfs/QmCid/a?x=1", "https://gw.example/ipfs/QmCid/a?x=1"},
                      GatewayCase{"https://o.io/ipfs/QmA/ipfs/QmB", "https://gw.example/ipfs/QmA/ipfs/QmB"},
                      GatewayCase{"ipfs://ipfs/QmCid", "https://gw.example/ipfs/ipfs/QmCid"},
                      GatewayCase{"https://example.com/meta.json", "https://example.com/meta.json"},
                      GatewayCase{"QmBareCid", "QmBareCid"}, GatewayCase{"IPFS://QmCid", "IPFS://QmCid"}));

struct IpfsCase {
  std::string uri;
  bool ipfs;
};

void PrintTo(const IpfsCase& c, std::ostream* os) { *os << c.uri; }

class IsIpfsUriTest : public ::testing::TestWithParam<IpfsCase> {};

TEST_P(IsIpfsUriTest, ExactBytes) { EXPECT_EQ(is_ipfs_uri(GetParam().uri), GetParam().ipfs) << GetParam().uri; }

// Either the scheme or an "/ipfs/" path on any host counts, and both are matched in lower case.
INSTANTIATE_TEST_SUITE_P(Cases, IsIpfsUriTest,
                         ::testing::Values(IpfsCase{"ipfs://QmCid", true}, IpfsCase{"https://gw.io/ipfs/QmCid", true},
                                           IpfsCase{"IPFS://QmCid", false}, IpfsCase{"https://gw.io/IPFS/Qm", false},
                                           IpfsCase{"https://example.com/meta.json", false},
                                           IpfsCase{"", false}));

}  // namespace
}  // namespace quorvel::stream::metadata
