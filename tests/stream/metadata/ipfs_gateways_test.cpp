#include "stream/metadata/ipfs_gateways.hpp"

#include <gmock/gmock.h>

namespace quorvel::stream::metadata {
namespace {

TEST(IpfsGateways, SettingListsBasesInOrder) {
  EXPECT_THAT(parse_ipfs_gateways(" https://a.io/ipfs/ ,, https://b.io/ipfs/,"),
              ::testing::ElementsAre("https://a.io/ipfs/", "https://b.io/ipfs/"));
  EXPECT_TRUE(parse_ipfs_gateways(" , ").empty());
  EXPECT_TRUE(parse_ipfs_gateways("").empty());
}

TEST(IpfsGateways, DefaultsArePublicHttpsGateways) {
  auto defaults = default_ipfs_gateways();
  ASSERT_EQ(defaults.size(), 5u);
  for (const auto& base : defaults) {
    EXPECT_THAT(base, ::testing::StartsWith("https://"));
    EXPECT_THAT(base, ::testing::EndsWith("/ipfs/"));
  }
}

}  // namespace
}  // namespace quorvel::stream::metadata
