/*
 * Checks when a token may be bought again after each kind of outcome. Outcomes are recorded in the
 * manager, which keeps failure counts, cooldowns and blacklist entries per token and one pause
 * shared by all tokens; a later check answers either that a buy is allowed or the text of the
 * first obstacle it finds. Time comes from a manual clock, so each wait is exact to the
 * millisecond. Most tests compare the printed lines as well as the refusals.
 */
#include "trading/buy/buy_cooldown.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/text_lines.hpp"

namespace quorvel::trading {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using std::chrono::milliseconds;

constexpr const char* kMint = "MintAddress1234567890";
constexpr std::int64_t kStart = 1'700'000'000'000;

class BuyCooldownTest : public ::testing::Test {
 protected:
  // Records one outcome; answers the lines it printed.
  std::vector<std::string> record(BuyAttemptResult result, const std::string& mint = kMint) {
    ::testing::internal::CaptureStdout();
    // Runs the outcome to its end before the capture is read, so the lines returned belong to this
    // outcome alone.
    runtime::block_on(manager_.record_result(mint, std::move(result)));
    return testing::lines_of(::testing::internal::GetCapturedStdout());
  }
  // "allowed", or the refusal text.
  std::string check(const std::string& mint = kMint) {
    const runtime::Status allowed = runtime::block_on(manager_.can_attempt_buy(mint));
    return allowed.ok() ? "allowed" : allowed.error();
  }
  void advance(std::int64_t ms) { wall_.advance(milliseconds(ms)); }
  // Puts the clock `ms` after the test's start.
  void at(std::int64_t ms) { wall_.set(kStart + ms); }

  // Declared first, so it is set before the runtime and the manager are built and outlives them
  // both.
  runtime::ManualWallClock wall_{kStart};
  runtime::ScopedRuntime runtime_;
  BuyCooldownManager manager_;
};

TEST_F(BuyCooldownTest, SpreadFailuresCoolDownOrBlacklistBySpreadAndCount) {
  struct Case {
    const char* name;
    std::vector<double> spreads;
    std::string last_line;
    std::string refusal;
  };
  // Both limits are exclusive: 30.0 only cools down while 30.01 blacklists at once, and three
  // fails blacklist at 20 % but not at 15 %. A value that is not a number compares false with
  // every limit, so it gets the plain cooldown. Each token name is cut to its first 12 characters.
  const std::vector<Case> cases = {
      {"exactly 30 % cools down", {30.0}, "⏸️  [COOLDOWN-5M] Token MintAddress1 after spread fail",
       "⏸️  TOKEN RATE LIMITED - Wait 300s before retry"},
      {"not a number cools down", {std::nan("")}, "⏸️  [COOLDOWN-5M] Token MintAddress1 after spread fail",
       "⏸️  TOKEN RATE LIMITED - Wait 300s before retry"},
      {"above 30 % is a bonding curve", {30.01}, "🚫 [BLACKLIST-24H] Token MintAddress1 - Bonding curve (spread 30.01%)",
       "🚫 TOKEN BLACKLISTED: Bonding curve detected (spread 30.01%) (expires in 24h)"},
      {"third fail above 15 %", {20.0, 20.0, 20.0}, "🚫 [BLACKLIST-6H] Token MintAddress1 - 3 spread fails",
       "🚫 TOKEN BLACKLISTED: 3 consecutive spread fails (avg 20.00%) (expires in 6h)"},
      {"third fail at 15 % only cools down", {15.0, 15.0, 15.0},
       "⏸️  [COOLDOWN-5M] Token MintAddress1 after spread fail", "⏸️  TOKEN RATE LIMITED - Wait 300s before retry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuyCooldownManager fresh;
    // A fresh manager for each case; otherwise the failure counts of kMint would carry over and a
    // single fail could already be the third.
    std::swap(manager_, fresh);
    std::vector<std::string> lines;
    // Only the lines of the last fail are kept, and they are always two: the fail itself and its
    // consequence.
    for (double spread : c.spreads) lines = record(buy_attempt::SpreadFailed{spread});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("⚠️  [SPREAD-FAIL] Token MintAddress1 spread "));
    EXPECT_EQ(lines[1], c.last_line);
    EXPECT_EQ(check(), c.refusal);
  }
}

TEST_F(BuyCooldownTest, TwoTwentyPercentFailsCoolDownBeforeTheThirdBlacklists) {
  EXPECT_THAT(record(buy_attempt::SpreadFailed{20.0}),
              ElementsAre("⚠️  [SPREAD-FAIL] Token MintAddress1 spread 20.00% - recording failure",
                          "⏸️  [COOLDOWN-5M] Token MintAddress1 after spread fail"));
  EXPECT_THAT(record(buy_attempt::SpreadFailed{20.0}).back(), HasSubstr("[COOLDOWN-5M]"));
  EXPECT_THAT(record(buy_attempt::SpreadFailed{20.0}).back(), HasSubstr("[BLACKLIST-6H]"));
}

TEST_F(BuyCooldownTest, SuccessClearsFailuresAndCooldownButKeepsTheBlacklist) {
  record(buy_attempt::SpreadFailed{20.0});
  record(buy_attempt::SpreadFailed{20.0});
  EXPECT_THAT(record(buy_attempt::Success{}),
              ElementsAre("✅ [BUY-SUCCESS] Token MintAddress1 purchased - resetting cooldowns"));
  // The success removed the 300 s cooldown, so only the 60 s minimum between attempts is left, and
  // it ends exactly here.
  advance(60'000);
  EXPECT_EQ(check(), "allowed");
  // The count starts again at 1: a third fail in a row would blacklist.
  EXPECT_THAT(record(buy_attempt::SpreadFailed{20.0}).back(), HasSubstr("[COOLDOWN-5M]"));

  // The blacklist entry set by a 50 % spread outlives the success that follows it.
  const std::string other = "BlacklistedMint99";
  record(buy_attempt::SpreadFailed{50.0}, other);
  record(buy_attempt::Success{}, other);
  EXPECT_THAT(check(other), HasSubstr("🚫 TOKEN BLACKLISTED: Bonding curve detected (spread 50.00%)"));
}

TEST_F(BuyCooldownTest, RateLimitPausesEveryMintAndNeverShortensThePause) {
  EXPECT_THAT(record(buy_attempt::RateLimited{}),
              ElementsAre("🚨 [RATE-LIMIT-429] Token MintAddress1 hit Jupiter rate limit",
                          "⏸️  [GLOBAL-COOLDOWN-2M] All buy attempts paused for 2 minutes"));
  EXPECT_EQ(check("AnyOtherMint"), "⏸️  GLOBAL RATE LIMIT - Wait 120s before any buy attempt");
  // 999 ms of the pause are left. Seconds are cut off and not rounded, so the refusal says 0 s
  // although the buy is still blocked.
  advance(119'001);
  EXPECT_EQ(check("AnyOtherMint"), "⏸️  GLOBAL RATE LIMIT - Wait 0s before any buy attempt");
  advance(999);
  EXPECT_EQ(check("AnyOtherMint"), "allowed");
  // The token that hit the limit also has a cooldown of its own, 600 s, of which 120 s have
  // passed.
  EXPECT_EQ(check(), "⏸️  TOKEN RATE LIMITED - Wait 480s before retry");

  // A rate limit while a later pause stands leaves it and prints no pause line.
  at(120'000);
  // The first pause has just ended, so this one runs until 240 s; the one recorded at 180 s then
  // extends it to 300 s.
  record(buy_attempt::RateLimited{});
  at(180'000);
  record(buy_attempt::RateLimited{}, "SecondMint");
  // The clock goes back by 1 ms, so a new pause would end at 299.999 s, just before the one that
  // stands. It is dropped, and its line is not printed.
  at(179'999);
  EXPECT_THAT(record(buy_attempt::RateLimited{}, "ThirdMint"),
              ElementsAre("🚨 [RATE-LIMIT-429] Token ThirdMint hit Jupiter rate limit"));
  // 120001 ms are left until 300 s, cut to 120.
  EXPECT_EQ(check("AnyOtherMint"), "⏸️  GLOBAL RATE LIMIT - Wait 120s before any buy attempt");
}

TEST_F(BuyCooldownTest, ErrorCoolsDownForOneMinuteEvenOverALongerCooldown) {
  record(buy_attempt::RateLimited{});
  // The rate limit had set 600 s for this token and the error replaces that with 60 s. After 120 s
  // the shared pause is over too; with the longer cooldown kept, the check would still ask for 480
  // s.
  EXPECT_THAT(record(buy_attempt::Error{"boom"}), ElementsAre("⚠️  [BUY-ERROR] Token MintAddress1: boom"));
  advance(120'000);
  EXPECT_EQ(check(), "allowed");
}

TEST_F(BuyCooldownTest, ChecksRunInOrderWithTruncatedWaits) {
  record(buy_attempt::Error{"x"});
  advance(1);
  // 59999 ms are left, which cuts to 59 s.
  EXPECT_EQ(check(), "⏸️  TOKEN RATE LIMITED - Wait 59s before retry");
  // The cooldown and the interval end together; the cooldown goes silently.
  advance(59'999);
  EXPECT_EQ(check(), "allowed");

  // A success sets no cooldown, so the refusal that follows comes from the minimum interval and
  // has its own wording.
  record(buy_attempt::Success{});
  advance(59'000);
  EXPECT_EQ(check(), "⏸️  COOLDOWN ACTIVE - Wait 1s before retry (minimum 60s between attempts)");
  advance(1'000);
  EXPECT_EQ(check(), "allowed");

  record(buy_attempt::SpreadFailed{31.0});
  // Leaves 3599999 ms of the 24 hours, one millisecond short of an hour, so the hours are cut to 0
  // while the entry still holds.
  advance(86'400'000 - 3'599'999);
  EXPECT_THAT(check(), HasSubstr("(expires in 0h)"));
}

TEST_F(BuyCooldownTest, ExpiredBlacklistEntryIsRemovedAndTheCheckGoesOn) {
  record(buy_attempt::SpreadFailed{40.0});
  // The error comes 30 s before the blacklist entry ends, so its 60 s cooldown reaches 30 s beyond
  // it. At 1 ms past the expiry 29999 ms are left, shown as 29 s.
  at(86'400'000 - 30'000);
  record(buy_attempt::Error{"later"});
  at(86'400'001);  // the entry expired 1 ms ago
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(check(), "⏸️  TOKEN RATE LIMITED - Wait 29s before retry");
  EXPECT_THAT(testing::lines_of(::testing::internal::GetCapturedStdout()),
              ElementsAre("✅ [COOLDOWN-EXPIRED] Token MintAddress1 removed from blacklist"));
  ::testing::internal::CaptureStdout();
  // The entry went with the first check, so the second gives the same refusal and prints nothing.
  EXPECT_EQ(check(), "⏸️  TOKEN RATE LIMITED - Wait 29s before retry");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(BuyCooldownTest, ShortMintIsPrintedWhole) {
  // Five characters are fewer than the 12 that are normally shown, so the name must not be cut
  // beyond its end.
  EXPECT_THAT(record(buy_attempt::Error{"e"}, "Short"), ElementsAre("⚠️  [BUY-ERROR] Token Short: e"));
}

TEST_F(BuyCooldownTest, ConcurrentFailuresOfOneMintAreAllCounted) {
  // Three tasks are spawned per round: a fail of the one shared token, a rate limit for a token of
  // its own, and a check that runs among them.
  constexpr int kTasks = 64;
  std::vector<runtime::JoinHandle<void>> handles;
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < kTasks; ++i) {
    handles.push_back(runtime::spawn(manager_.record_result(kMint, buy_attempt::SpreadFailed{20.0})));
    handles.push_back(runtime::spawn(manager_.record_result("Other" + std::to_string(i), buy_attempt::RateLimited{})));
    // The manager is a parameter and not a capture, because the lambda object is gone at the end
    // of this statement while the coroutine may still be running; a parameter is kept in the
    // coroutine's own frame.
    handles.push_back(runtime::spawn([](BuyCooldownManager manager) -> runtime::Task<void> {
      const runtime::Status ignored = co_await manager.can_attempt_buy(kMint);
      (void)ignored;
    }(manager_)));
  }
  for (auto& handle : handles) EXPECT_TRUE(runtime::block_on(handle.join()).ok());
  const auto lines = testing::lines_of(::testing::internal::GetCapturedStdout());
  // The clock stands still, so all the rate limits would end the pause at the same moment. Only
  // the first one moves it, and the others print no pause line.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "⏸️  [GLOBAL-COOLDOWN-2M] All buy attempts paused for 2 minutes"), 1);
  // One more fail reads the count out: 64 from the tasks plus this one is 65, so a lost update
  // would show as a smaller number. Counting goes on after the token has been blacklisted.
  EXPECT_EQ(record(buy_attempt::SpreadFailed{20.0}).back(),
            "🚫 [BLACKLIST-6H] Token MintAddress1 - " + std::to_string(kTasks + 1) + " spread fails");
}

}  // namespace
}  // namespace quorvel::trading
