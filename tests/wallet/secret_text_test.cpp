/*
 * Checks that secret text leaves nothing behind in memory when it is replaced, cleared or wiped.
 * The tests keep a pointer to the storage and read the bytes back afterwards, so they depend on
 * the storage staying in place.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "wallet/secret_text.hpp"
#include "wallet/wipe.hpp"

namespace quorvel::wallet {
namespace {

bool all_zero(const char* data, std::size_t size) {
  return std::all_of(data, data + size, [](char c) { return c == 0; });
}

TEST(SecretText, HoldsItsTextAndCopiesAreIndependent) {
  SecretText key("5Kn0YONGgFrmajskPzSMa3qBJcZgGvK8VZJcN8SPZaxt2L0MwAw");
  SecretText copy = key;
  key.assign("other");
  EXPECT_EQ(copy.view(), "5Kn0YONGgFrmajskPzSMa3qBJcZgGvK8VZJcN8SPZaxt2L0MwAw");
  EXPECT_EQ(key.view(), "other");
  // Separate storage means that wiping one copy cannot damage the other.
  EXPECT_NE(copy.view().data(), key.view().data());

  SecretText moved = std::move(copy);
  EXPECT_EQ(moved.view(), "5Kn0YONGgFrmajskPzSMa3qBJcZgGvK8VZJcN8SPZaxt2L0MwAw");
  EXPECT_TRUE(copy.empty());

  EXPECT_TRUE(SecretText("").empty());
  EXPECT_TRUE(SecretText().view().empty());
}

TEST(SecretText, ClearAndReplaceWipeTheWholeOldText) {
  SecretText key("0123456789abcdefghij");
  const char* region = key.view().data();
  key.assign("xyz");  // fits: same region, the old tail wiped
  // The reads through region below make sense only if assign kept the same storage.
  ASSERT_EQ(key.view().data(), region);
  EXPECT_EQ(key.view(), "xyz");
  // The old text had 20 characters and the new one covers 3, which leaves 17 to be zeroed.
  EXPECT_TRUE(all_zero(region + 3, 17));

  key.clear();
  EXPECT_TRUE(key.empty());
  EXPECT_TRUE(all_zero(region, 20));
}

TEST(Wipe, StringsAndVectorsAreZeroedOverTheirCapacity) {
  std::string text(40, 'k');
  // Shrinking keeps the storage, so 30 old characters lie beyond the new size. A wipe that went by
  // size() would miss them.
  text.resize(10);
  const char* data = text.data();
  const std::size_t capacity = text.capacity();
  wipe(text);
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(all_zero(data, capacity));

  std::vector<unsigned> values(16, 0xABCDEFu);
  // The removed sixteenth value still lies in the storage; the check below therefore covers 16
  // elements, not 15.
  values.pop_back();
  const auto* bytes = reinterpret_cast<const char*>(values.data());
  {
    WipeOnExit wiped(values);
  }
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(all_zero(bytes, 16 * sizeof(unsigned)));
}

}  // namespace
}  // namespace quorvel::wallet
