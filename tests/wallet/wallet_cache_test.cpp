/*
 * Exercises the process-wide key cache through its free functions, checking both what they return
 * and the exact text they print. The cells outlive a single test, so the fixture locks the wallet
 * before and after each one. Output is captured around the calls, then compared or dropped. The
 * last test sets writers, readers and lockers against each other on several threads.
 */
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "wallet/wallet_cache.hpp"

namespace quorvel::wallet {
namespace {

constexpr const char* kLockLines =
    "🔒 Public key cache cleared - wallet locked\n"
    "🔒 Private key cache cleared and zeroized - wallet locked\n"
    "🔒 Wallet fully locked - all keys cleared\n";

// The cells are process-wide: every test starts from a locked wallet.
class WalletCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStdout();
    // Locking prints its lines even here, so they are captured and dropped. GoogleTest allows one
    // stdout capture at a time, so each capture must end before the next begins.
    lock_wallet_keys();
    ::testing::internal::GetCapturedStdout();
  }
  void TearDown() override { SetUp(); }
};

TEST_F(WalletCache, LockingEmptyCellsPrintsAllThreeLines) {
  ::testing::internal::CaptureStdout();
  lock_wallet_keys();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kLockLines);
  EXPECT_FALSE(get_cached_public_key().has_value());
  EXPECT_FALSE(get_cached_private_key().has_value());
}

// Up to 16 code points print whole; longer keys print as the first 8, three dots and the last 8.
// With 17 characters only the "8" in the middle is lost. Cutting comes before escaping: the byte
// ff counts as one of the first 8 although it prints as six characters.
TEST_F(WalletCache, PublicKeysPrintCutByCodePoints) {
  // A hex escape swallows any hex digits that follow it, so literals are split before letters such
  // as "abc" or digits.
  struct Case {
    const char* name;
    std::string key;
    std::string shown;
  } cases[] = {
      {"a 44-character key", "FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z", "FVen3X66...jZ9nS96Z"},
      {"7 characters, whole", "FVen3X6", "FVen3X6"},
      {"16 characters, whole", "0123456789abcdef", "0123456789abcdef"},
      {"17 characters", "0123456789abcdefg", "01234567...9abcdefg"},
      {"empty", "", ""},
      {"a two-byte character at the cut", "1234567\xc3\xa9" "abcdefgh\xc3\xa9" "1234567",
       "1234567\xc3\xa9...\xc3\xa9" "1234567"},
      {"four-byte characters",
       "\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94"
       "\x91\xf0\x9f\x94\x91" "XYZ" "ABCDEFGH",
       "\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94"
       "\x91\xf0\x9f\x94\x91...ABCDEFGH"},
      {"control characters escaped", "abc\ndef\x1b", "abc\\ndef\\u{1b}"},
      {"a byte that is not UTF-8 counts as one", "\xff" "234567890abcdefgh", "\\x{ff}2345678...abcdefgh"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    cache_public_key(c.key);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "🔑 Public key cached for trading session: " + c.shown + "\n")
        << c.name;
    // Shortening and escaping affect the printed line only; the cell keeps the key byte for byte.
    EXPECT_EQ(get_cached_public_key(), c.key) << c.name;
  }
}

TEST_F(WalletCache, PrivateKeyIsReplacedAndCopiesOutliveTheLock) {
  ::testing::internal::CaptureStdout();
  cache_private_key("first-key-text");
  cache_private_key("[1,2,3] second key text");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "🔐 Private key securely cached (will be auto-zeroized on drop)\n"
            "🔐 Private key securely cached (will be auto-zeroized on drop)\n");
  // The copy is taken before the lock and read after it, so it must own its text rather than point
  // into the cell.
  std::optional<wallet::SecretText> copy = get_cached_private_key();
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->view(), "[1,2,3] second key text");
  ::testing::internal::CaptureStdout();
  cache_public_key("FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z");
  ::testing::internal::GetCapturedStdout();
  const std::optional<std::string> public_copy = get_cached_public_key();

  ::testing::internal::CaptureStdout();
  lock_wallet_keys();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kLockLines);
  EXPECT_FALSE(get_cached_private_key().has_value());
  EXPECT_FALSE(get_cached_public_key().has_value());
  EXPECT_EQ(copy->view(), "[1,2,3] second key text");
  EXPECT_EQ(public_copy, "FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z");
}

// An empty optional means that no key is cached, so an empty key must come back as a present value
// holding no text.
TEST_F(WalletCache, AnEmptyPrivateKeyIsStillAKey) {
  ::testing::internal::CaptureStdout();
  cache_private_key("");
  ::testing::internal::GetCapturedStdout();
  std::optional<wallet::SecretText> copy = get_cached_private_key();
  ASSERT_TRUE(copy.has_value());
  EXPECT_TRUE(copy->empty());
}

// Readers never see a torn or foreign value while writers replace and clear
// the cells from other threads.
TEST_F(WalletCache, ManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> bad{0};
  const std::regex well_formed("(pub|key)-[0-9]+-[0-9]+x*");
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Tail lengths run from 0 to 89 and change every round: thread 7 goes from 89 in round 40
        // to none in round 41.
        const std::string tail(static_cast<std::size_t>((t * 7 + i) % 90), 'x');
        cache_private_key("key-" + std::to_string(t) + "-" + std::to_string(i) + tail);
        cache_public_key("pub-" + std::to_string(t) + "-" + std::to_string(i) + tail);
        // An absent key is fine here, since another thread may have locked between the write and
        // the read.
        if (auto key = get_cached_private_key(); key && !std::regex_match(std::string(key->view()), well_formed)) ++bad;
        if (auto key = get_cached_public_key(); key && !std::regex_match(*key, well_formed)) ++bad;
        // Each thread locks 8 times, in rounds of its own: thread 3 in rounds 3, 28 and so on up
        // to 178.
        if (i % 25 == t) lock_wallet_keys();
      }
    });
  }
  // The threads use locals by reference and print, so they must end before the capture does and
  // before the count is read.
  for (std::thread& thread : threads) thread.join();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace quorvel::wallet
