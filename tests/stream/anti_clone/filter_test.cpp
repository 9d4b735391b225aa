/*
 * Exercises the filter that rejects tokens copying the name and symbol of an earlier one. A check
 * normalises both texts into a key; the first mint under a key becomes its original, and another
 * mint with that key within two hours is refused and blacklisted. The tests follow that state
 * through its lookups and counters, covering the edges of the window, whitelisting, eviction from
 * bounded maps and concurrent checks. Times are passed in by the caller, so no test has to wait.
 */
#include "stream/anti_clone/filter.hpp"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>

#include "runtime/join.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"

namespace quorvel::stream::anti_clone {
namespace {

// An arbitrary start in whole seconds; the tests add elapsed seconds to it.
constexpr std::int64_t kT0 = 1'700'000'000;

class AntiCloneFilterTest : public ::testing::Test {
 protected:
  bool check(const std::string& mint, const std::string& name, const std::string& symbol, std::int64_t at,
             AntiCloneFilter* on = nullptr) {
    // Uses the fixture's filter unless a test passes its own, as the one with small limits does.
    AntiCloneFilter& f = on ? *on : filter_;
    auto result = runtime::block_on(f.check_token(mint, name, symbol, std::nullopt, at));
    // An ASSERT macro returns from its function without a value, so it cannot be used in a helper
    // that returns bool.
    EXPECT_TRUE(result.ok());
    return result.value();
  }
  std::optional<BlockedClone> blocked(const std::string& mint) { return runtime::block_on(filter_.blocked_clone(mint)); }
  std::optional<OriginalToken> original(const std::string& name, const std::string& symbol) {
    // The key holds normalised texts, so tests pass "pepecoin" and "pepe" and not the "Pepe Coin"
    // and "PEPE" that were checked.
    return runtime::block_on(filter_.original_of(CloneKey{name, symbol}));
  }
  AntiCloneStats stats(AntiCloneFilter* on = nullptr) { return runtime::block_on((on ? *on : filter_).get_stats()); }
  bool whitelist(const std::string& mint) { return runtime::block_on(filter_.whitelist_token(mint)); }

  runtime::ScopedRuntime runtime_;
  AntiCloneFilter filter_;
};

TEST_F(AntiCloneFilterTest, FirstTokenIsRecordedAsOriginal) {
  auto image = std::optional<std::string>("https://img/pepe.png");
  ASSERT_TRUE(runtime::block_on(filter_.check_token("MintA", "Pepe Coin", "PEPE", image, kT0)).value());
  auto o = original("pepecoin", "pepe");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->mint, "MintA");
  EXPECT_EQ(o->name, "Pepe Coin");
  EXPECT_EQ(o->symbol, "PEPE");
  EXPECT_EQ(o->image, image);
  EXPECT_EQ(o->launched_at, kT0);
  EXPECT_EQ(o->clone_count, 0u);
}

TEST_F(AntiCloneFilterTest, CopyFiveMinutesLaterIsBlacklistedWithItsReason) {
  ASSERT_TRUE(check("MintA", "Pepe Coin", "PEPE", kT0));
  // Case, the space and the dollar sign vanish in normalisation, so this pair gives the same key
  // as MintA's: pepecoin and pepe.
  EXPECT_FALSE(check("MintB", "PEPE coin", "$pepe", kT0 + 300));
  auto b = blocked("MintB");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->reason, "Same name/symbol as MintA launched 300s earlier");
  EXPECT_EQ(b->original_mint, "MintA");
  EXPECT_EQ(b->detected_at, kT0 + 300);
  EXPECT_EQ(b->seconds_after_original, 300);
  EXPECT_EQ(original("pepecoin", "pepe")->clone_count, 1u);
}

struct WindowCase {
  std::int64_t elapsed;
  bool allowed;
};

// Found by GoogleTest through argument-dependent lookup, so that a case is shown as its elapsed
// time and not as raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.elapsed << " s"; }

class AntiCloneWindowTest : public AntiCloneFilterTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(AntiCloneWindowTest, CopiesInsideTwoHoursAreRejected) {
  ASSERT_TRUE(check("MintA", "Pepe", "PEPE", kT0));
  EXPECT_EQ(check("MintB", "Pepe", "PEPE", kT0 + GetParam().elapsed), GetParam().allowed);
  EXPECT_EQ(blocked("MintB").has_value(), !GetParam().allowed);
  // An allowed copy never replaces the original.
  EXPECT_EQ(original("pepe", "pepe")->mint, "MintA");
}

// The window includes 7199 s and ends before 7200 s. A copy dated 50 s before the recorded
// original is refused as well: the order in which mints are checked decides which is the original,
// not their timestamps.
INSTANTIATE_TEST_SUITE_P(Edges, AntiCloneWindowTest,
                         ::testing::Values(WindowCase{1, false}, WindowCase{7199, false}, WindowCase{7200, true},
                                           WindowCase{7300, true}, WindowCase{-50, false}));

TEST_F(AntiCloneFilterTest, AfterTheWindowEveryLaterCopyIsComparedWithTheFirstOriginal) {
  ASSERT_TRUE(check("MintA", "Pepe", "PEPE", kT0));
  EXPECT_TRUE(check("MintB", "Pepe", "PEPE", kT0 + 7200));
  // MintC comes only 100 s after MintB but 7300 s after MintA. It would be refused if the allowed
  // MintB had taken over as the original.
  EXPECT_TRUE(check("MintC", "Pepe", "PEPE", kT0 + 7300));
  EXPECT_EQ(stats().total_original_tokens, 1u);
}

TEST_F(AntiCloneFilterTest, OnlyTheWholePairMakesAClone) {
  ASSERT_TRUE(check("MintA", "Pepe", "PEPE", kT0));
  EXPECT_TRUE(check("MintB", "Pepe", "FROG", kT0 + 10));
  EXPECT_TRUE(check("MintC", "Frog", "PEPE", kT0 + 10));
  EXPECT_EQ(original("pepe", "frog")->mint, "MintB");
  EXPECT_EQ(original("frog", "pepe")->mint, "MintC");
}

TEST_F(AntiCloneFilterTest, OriginalCheckedAgainChangesNothing) {
  ASSERT_TRUE(check("MintA", "Pepe", "PEPE", kT0));
  // At 60 s the key matches and the window is still open, so this passes only because the mint is
  // the original's own.
  EXPECT_TRUE(check("MintA", "Pepe", "PEPE", kT0 + 60));
  EXPECT_EQ(original("pepe", "pepe")->launched_at, kT0);
  EXPECT_EQ(stats().total_clones_detected, 0u);
}

TEST_F(AntiCloneFilterTest, BlacklistedMintStaysRejectedAfterTheWindow) {
  ASSERT_TRUE(check("MintA", "Pepe", "PEPE", kT0));
  ASSERT_FALSE(check("MintB", "Pepe", "PEPE", kT0 + 1));
  // Neither the key nor the time could cause a refusal here, so it has to come from the
  // blacklisted mint itself.
  EXPECT_FALSE(check("MintB", "Other", "NAME", kT0 + 100'000));
}

// Whitelisting only removes the blacklist entry and grants no lasting exemption. The blocked total
// counts the entries held now and drops back to 0, while the detected total keeps growing, from 1
// to 2 on the second refusal. For a mint that is not blacklisted the call answers false.
TEST_F(AntiCloneFilterTest, WhitelistedCloneCheckedAgainInsideTheWindowReturnsToTheBlacklist) {
  ASSERT_TRUE(check("MintA", "Pepe", "PEPE", kT0));
  ASSERT_FALSE(check("MintB", "Pepe", "PEPE", kT0 + 10));
  EXPECT_TRUE(whitelist("MintB"));
  EXPECT_FALSE(blocked("MintB"));
  EXPECT_EQ(stats().total_clones_blocked, 0u);
  EXPECT_EQ(stats().total_clones_detected, 1u);
  EXPECT_FALSE(check("MintB", "Pepe", "PEPE", kT0 + 20));
  EXPECT_TRUE(blocked("MintB"));
  EXPECT_EQ(stats().total_clones_detected, 2u);
  EXPECT_FALSE(whitelist("NeverBlocked"));
}

TEST_F(AntiCloneFilterTest, TextsWithoutLettersShareOneKey) {
  quorvel::testing::LogCapture log;
  ASSERT_TRUE(check("MintA", "🐸🐸", "🚀", kT0));
  EXPECT_FALSE(check("MintB", "🌕", "💎!", kT0 + 30));
  // Two checks with two texts each, all four normalised to nothing, give four warnings.
  EXPECT_EQ(log.count("Normalization resulted in empty string"), 4u);
}

TEST_F(AntiCloneFilterTest, StandInsForMissingNameAndSymbolShareOneKey) {
  ASSERT_TRUE(check("MintA", "Unknown", "???", kT0));
  EXPECT_FALSE(check("MintB", "Unknown", "???", kT0 + 30));
  EXPECT_TRUE(original("unknown", ""));
}

TEST_F(AntiCloneFilterTest, StatisticsOfANewFilter) {
  auto s = stats();
  EXPECT_EQ(s.total_original_tokens, 0u);
  EXPECT_EQ(s.total_clones_blocked, 0u);
  EXPECT_EQ(s.total_clones_detected, 0u);
  EXPECT_EQ(s.detection_window_hours, 2u);
  EXPECT_EQ(anti_clone_stats_json(s),
            nlohmann::json::parse(R"({"total_original_tokens":0,"total_clones_blocked":0,"total_clones_detected":0,
                                      "detection_window_hours":2,"protection_enabled":true})"));
}

TEST_F(AntiCloneFilterTest, BoundedMapsDropTheOldestAndKeepTheirCounts) {
  // Room for two originals and one blacklisted clone. CloneB therefore pushes out CloneA and Gamma
  // pushes out Alpha, yet the detected total stays at 2 because it counts events and not entries.
  AntiCloneFilter small(AntiCloneLimits{2, 1});
  ASSERT_TRUE(check("MintA", "Alpha", "A", kT0, &small));
  ASSERT_FALSE(check("CloneA", "Alpha", "A", kT0 + 1, &small));
  ASSERT_TRUE(check("MintB", "Beta", "B", kT0 + 2, &small));
  ASSERT_FALSE(check("CloneB", "Beta", "B", kT0 + 3, &small));
  ASSERT_TRUE(check("MintC", "Gamma", "C", kT0 + 4, &small));  // Alpha makes room
  auto s = stats(&small);
  EXPECT_EQ(s.total_original_tokens, 2u);
  EXPECT_EQ(s.total_clones_blocked, 1u);
  EXPECT_EQ(s.total_clones_detected, 2u);
  EXPECT_TRUE(check("CloneA", "Other", "X", kT0 + 5, &small));  // its blacklist entry made room for CloneB
  EXPECT_FALSE(check("CloneB", "Other", "X", kT0 + 5, &small));
}

// All sixteen checks share one key and one time, so whichever records the original first must make
// the other 15 clones. If looking up the key and recording the original could interleave between
// tasks, more than one check would be allowed.
TEST_F(AntiCloneFilterTest, ConcurrentCopiesLeaveExactlyOneOriginal) {
  std::vector<runtime::Task<runtime::Result<bool>>> checks;
  for (int i = 0; i < 16; ++i) {
    checks.push_back(filter_.check_token("Mint" + std::to_string(i), "Pepe", "PEPE", std::nullopt, kT0));
  }
  auto results = runtime::block_on(runtime::join_all(std::move(checks)));
  int allowed = 0;
  for (const auto& r : results) allowed += r.value() ? 1 : 0;
  EXPECT_EQ(allowed, 1);
  EXPECT_EQ(stats().total_clones_blocked, 15u);
  EXPECT_EQ(stats().total_clones_detected, 15u);
}

TEST(AntiCloneGetter, AnswersOneSharedFilter) { EXPECT_EQ(get_anti_clone_filter(), get_anti_clone_filter()); }

}  // namespace
}  // namespace quorvel::stream::anti_clone
