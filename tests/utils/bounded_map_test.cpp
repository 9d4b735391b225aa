/*
 * Pins down the eviction order of a map with a fixed capacity: a new key in a full map pushes out
 * the oldest entry and hands it back, while assigning or erasing changes which entry that is.
 */
#include "utils/bounded_map.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::utils {
namespace {

// Lists keys in for_each order, which the tests expect to run from oldest to newest.
std::vector<std::string> keys(const BoundedMap<std::string, int>& map) {
  std::vector<std::string> out;
  map.for_each([&](const std::string& k, int) { out.push_back(k); });
  return out;
}

TEST(BoundedMap, FullMapDropsTheOldestInsertion) {
  BoundedMap<std::string, int> map(2);
  EXPECT_FALSE(map.insert_or_assign("a", 1));
  EXPECT_FALSE(map.insert_or_assign("b", 2));
  auto dropped = map.insert_or_assign("c", 3);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->first, "a");
  EXPECT_EQ(dropped->second, 1);
  EXPECT_THAT(keys(map), ::testing::ElementsAre("b", "c"));
  EXPECT_EQ(map.find("a"), nullptr);
}

TEST(BoundedMap, AssigningAPresentKeyMakesItNewestWithoutDropping) {
  BoundedMap<std::string, int> map(2);
  map.insert_or_assign("a", 1);
  map.insert_or_assign("b", 2);
  // Moves "a" behind "b", so the next new key drops "b" although "a" was inserted first.
  EXPECT_FALSE(map.insert_or_assign("a", 10));
  EXPECT_EQ(*map.find("a"), 10);
  auto dropped = map.insert_or_assign("c", 3);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->first, "b");
  EXPECT_THAT(keys(map), ::testing::ElementsAre("a", "c"));
}

TEST(BoundedMap, EraseFreesRoom) {
  BoundedMap<std::string, int> map(2);
  map.insert_or_assign("a", 1);
  map.insert_or_assign("b", 2);
  EXPECT_TRUE(map.erase("a"));
  EXPECT_FALSE(map.erase("a"));
  // Nothing is dropped, as the erase left one of the two places free.
  EXPECT_FALSE(map.insert_or_assign("c", 3));
  EXPECT_EQ(map.size(), 2u);
  EXPECT_TRUE(map.contains("b"));
  EXPECT_TRUE(map.contains("c"));
}

}  // namespace
}  // namespace quorvel::utils
