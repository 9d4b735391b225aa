/*
 * Keeps per-mint penalties and one process-wide pause in memory, and decides from them whether a
 * buy may be tried. Reported outcomes write the state; the check before a buy reads it and drops
 * penalties that have run out. The check records no attempt itself, so every outcome has to be
 * reported for the limits to take hold.
 */
#include "trading/buy/buy_cooldown.hpp"

#include <fmt/format.h>

#include "runtime/rwlock.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/concurrent_map.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"

namespace quorvel::trading {

namespace {

// Milliseconds, as they are added to the synchronised clock's reading: 24 hours, 6 hours, 5, 10
// and 2 minutes, then 1 minute twice.
constexpr std::int64_t kBondingCurveBlacklistMs = 86'400'000;
constexpr std::int64_t kRepeatedSpreadBlacklistMs = 21'600'000;
constexpr std::int64_t kSpreadCooldownMs = 300'000;
constexpr std::int64_t kRateLimitCooldownMs = 600'000;
constexpr std::int64_t kGlobalPauseMs = 120'000;
constexpr std::int64_t kErrorCooldownMs = 60'000;
constexpr std::int64_t kMinimumIntervalMs = 60'000;

// Percentages, on the same scale as the reported spread.
constexpr double kBondingCurveSpread = 30.0;
constexpr double kRepeatedSpread = 15.0;
constexpr std::uint64_t kRepeatedSpreadCount = 3;

struct SpreadFailures {
  std::int64_t last_failure_at;
  std::uint64_t count;
};

struct BlacklistEntry {
  std::string reason;
  std::int64_t expires_at;
};

// Shortens the mint for console lines only; the maps are keyed by the full mint.
std::string m12(const std::string& mint) { return utils::first_characters(mint, 12); }

}  // namespace

struct BuyCooldownManager::State {
  // Holds the moment of the last reported attempt, whereas the cooldowns, pause and blacklist hold
  // the moment at which they end.
  utils::ConcurrentMap<std::string, std::int64_t> last_attempts;
  utils::ConcurrentMap<std::string, SpreadFailures> spread_failures;
  utils::ConcurrentMap<std::string, std::int64_t> token_cooldowns;
  runtime::AsyncRwLock<std::int64_t> global_pause_until{0};
  utils::ConcurrentMap<std::string, BlacklistEntry> blacklist;

  void record_spread_failure(const std::string& mint, double spread, std::int64_t now) {
    utils::print_console_line(
        fmt::format("⚠️  [SPREAD-FAIL] Token {} spread {:.2f}% - recording failure", m12(mint), spread));
    // The count is raised inside the map's update, from the previous value it hands over. It
    // covers spread failures of any size since the last success: 5%, 5% and then 16% reaches 3 and
    // blacklists for 6 hours, while a third failure at exactly 15% only cools the mint down.
    const SpreadFailures failures =
        spread_failures.update(mint, [now](const std::optional<SpreadFailures>& previous) {
          return SpreadFailures{now, previous ? previous->count + 1 : 1};
        });
    // Comparisons are strict, and a spread that is not a number passes
    // neither: it only cools the mint down.
    if (spread > kBondingCurveSpread) {
      blacklist.insert_or_assign(
          mint, {fmt::format("Bonding curve detected (spread {:.2f}%)", spread), now + kBondingCurveBlacklistMs});
      utils::print_console_line(
          fmt::format("🚫 [BLACKLIST-24H] Token {} - Bonding curve (spread {:.2f}%)", m12(mint), spread));
    } else if (spread > kRepeatedSpread && failures.count >= kRepeatedSpreadCount) {
      blacklist.insert_or_assign(
          mint, {fmt::format("{} consecutive spread fails (avg {:.2f}%)", failures.count, spread),
                 now + kRepeatedSpreadBlacklistMs});
      utils::print_console_line(fmt::format("🚫 [BLACKLIST-6H] Token {} - {} spread fails", m12(mint), failures.count));
    } else {
      token_cooldowns.insert_or_assign(mint, now + kSpreadCooldownMs);
      utils::print_console_line(fmt::format("⏸️  [COOLDOWN-5M] Token {} after spread fail", m12(mint)));
    }
  }

  // The mint is a reference into the caller's coroutine frame, so this task must be awaited there
  // and not detached.
  runtime::Task<void> record_rate_limit(const std::string& mint, std::int64_t now) {
    utils::print_console_line(fmt::format("🚨 [RATE-LIMIT-429] Token {} hit Jupiter rate limit", m12(mint)));
    token_cooldowns.insert_or_assign(mint, now + kRateLimitCooldownMs);
    auto pause = co_await global_pause_until.write();
    // A pause is extended, never shortened.
    if (now + kGlobalPauseMs > *pause) {
      *pause = now + kGlobalPauseMs;
      utils::print_console_line("⏸️  [GLOBAL-COOLDOWN-2M] All buy attempts paused for 2 minutes");
    }
  }
};

BuyCooldownManager::BuyCooldownManager() : state_(std::make_shared<State>()) {}

// The manager must outlive the task, because the coroutine reaches the state through it and takes
// no share of its own. The method can be const since only the pointed-to state changes.
runtime::Task<void> BuyCooldownManager::record_result(std::string mint, BuyAttemptResult result) const {
  State& state = *state_;
  const std::int64_t now = runtime::synced_now_ms();
  // Set for every outcome, success included, so the 60 second minimum interval applies even after
  // a purchase that clears the other cooldowns.
  state.last_attempts.insert_or_assign(mint, now);
  if (std::holds_alternative<buy_attempt::Success>(result)) {
    utils::print_console_line(fmt::format("✅ [BUY-SUCCESS] Token {} purchased - resetting cooldowns", m12(mint)));
    // Forgetting the failures restarts the count at 1 next time. A blacklist entry and the global
    // pause are left to run out.
    state.spread_failures.erase(mint);
    state.token_cooldowns.erase(mint);
  } else if (const auto* spread = std::get_if<buy_attempt::SpreadFailed>(&result)) {
    state.record_spread_failure(mint, spread->spread_percent, now);
  } else if (std::holds_alternative<buy_attempt::RateLimited>(result)) {
    co_await state.record_rate_limit(mint, now);
  } else {
    // Error is the only alternative left here; one added to the variant without its own branch
    // would make std::get throw.
    const auto& error = std::get<buy_attempt::Error>(result);
    utils::print_console_line(
        fmt::format("⚠️  [BUY-ERROR] Token {}: {}", m12(mint), utils::printable(error.message)));
    // Overwrites any longer cooldown: the latest outcome decides.
    state.token_cooldowns.insert_or_assign(mint, now + kErrorCooldownMs);
  }
}

runtime::Task<runtime::Status> BuyCooldownManager::can_attempt_buy(std::string mint) const {
  State& state = *state_;
  // One reading serves every check below, so they all judge the same instant.
  const std::int64_t now = runtime::synced_now_ms();
  {
    // The inner scope releases the read lock before the per-mint checks.
    const auto pause = co_await state.global_pause_until.read();
    const std::int64_t remaining = *pause - now;
    if (remaining > 0) {
      // Whole seconds, rounded down: 1500 ms left reads as 1s, and under a second as 0s though
      // still refused.
      co_return runtime::Status::failure(
          fmt::format("⏸️  GLOBAL RATE LIMIT - Wait {}s before any buy attempt", remaining / 1000));
    }
  }
  if (const auto entry = state.blacklist.get(mint)) {
    const std::int64_t remaining = entry->expires_at - now;
    if (remaining > 0) {
      co_return runtime::Status::failure(
          fmt::format("🚫 TOKEN BLACKLISTED: {} (expires in {}h)", entry->reason, remaining / 3'600'000));
    }
    // The expiry is tested again inside the erase, because a new entry may have replaced the one
    // read above and must survive. Only the call that really removed it prints the line.
    const bool removed =
        state.blacklist.erase_if(mint, [now](const BlacklistEntry& e) { return e.expires_at <= now; });
    if (removed) {
      utils::print_console_line(fmt::format("✅ [COOLDOWN-EXPIRED] Token {} removed from blacklist", m12(mint)));
    }
  }
  if (const auto until = state.token_cooldowns.get(mint)) {
    const std::int64_t remaining = *until - now;
    if (remaining > 0) {
      co_return runtime::Status::failure(fmt::format("⏸️  TOKEN RATE LIMITED - Wait {}s before retry", remaining / 1000));
    }
    // Same guard as for the blacklist: a cooldown renewed since the read stays.
    state.token_cooldowns.erase_if(mint, [now](std::int64_t stored) { return stored <= now; });
  }
  if (const auto last = state.last_attempts.get(mint)) {
    const std::int64_t elapsed = now - *last;
    // Counts from the last report: 45,500 ms after it, 14,500 remain and the text says 14s. After
    // an error the equally long token cooldown is checked first, so its text is the one answered.
    if (elapsed < kMinimumIntervalMs) {
      co_return runtime::Status::failure(
          fmt::format("⏸️  COOLDOWN ACTIVE - Wait {}s before retry (minimum 60s between attempts)",
                      (kMinimumIntervalMs - elapsed) / 1000));
    }
  }
  co_return runtime::Status{};
}

const BuyCooldownManager BUY_COOLDOWN_MANAGER;

}  // namespace quorvel::trading
