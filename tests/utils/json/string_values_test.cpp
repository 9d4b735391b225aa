/*
 * An array of eight mixed elements goes in and its three top-level strings come out in order;
 * strings nested deeper are not reached.
 */
#include "utils/json/string_values.hpp"

#include <gmock/gmock.h>

namespace quorvel::utils::json {
namespace {

TEST(CollectJsonStringValues, KeepsOnlyTheStringsInOrder) {
  const nlohmann::json items = nlohmann::json::parse(R"(["a", 1, null, "b", ["c"], {"d": "e"}, true, ""])");
  EXPECT_THAT(collect_json_string_values(items.get<std::vector<nlohmann::json>>()), ::testing::ElementsAre("a", "b", ""));
  EXPECT_TRUE(collect_json_string_values({}).empty());
}

}  // namespace
}  // namespace quorvel::utils::json
