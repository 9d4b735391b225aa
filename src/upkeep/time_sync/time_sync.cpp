/*
 * Keeps the clock offset fresh in the background. A detached task loads the settings on a blocking
 * thread, checks the internet connection, runs one initial pass and then repeats passes on a timer
 * that shortens while they keep failing. The passes write CLOCK_OFFSET_MS and LAST_SYNC_MS, from
 * which the status shown after the initial pass is built. The initial pass must end before the
 * settings move into the shared object that the periodic passes use.
 */
#include "upkeep/time_sync/time_sync.hpp"

#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "runtime/blocking.hpp"
#include "runtime/interval.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "upkeep/time_sync/connectivity.hpp"
#include "upkeep/time_sync/time_sync_status.hpp"
#include "utils/console_line.hpp"

namespace quorvel::upkeep::time_sync {
namespace {

constexpr std::uint32_t kTroubledAfter = 3;
constexpr std::uint32_t kPersistentAfter = 10;
constexpr std::uint32_t kLongTermAfter = 50;
constexpr std::uint32_t kReportEveryCycles = 12;

runtime::Task<void> run_initial_pass(const TimeSync& sync) {
  utils::print_console_line("⏰ Performing initial time synchronization...");
  const runtime::Status initial = co_await synchronize_time(sync);
  if (!initial.ok()) {
    utils::print_console_line("⚠️  Time servers unavailable, using local system time");
    // A failed pass leaves both cells alone, so the fallback is written here: offset 0 means plain
    // local time.
    runtime::CLOCK_OFFSET_MS.store(0, std::memory_order_relaxed);
    LAST_SYNC_MS.store(runtime::WallClock::now_ms(), std::memory_order_relaxed);
    co_return;
  }
  const TimeSyncStatus status = time_sync_status_text();
  if (status.is_drifted) {
    utils::print_console_line(fmt::format("⚠️  WARNING: Clock is drifted by {:.2f} seconds!", status.offset_seconds));
  } else {
    utils::print_console_line(fmt::format("✅ Time synchronized successfully! Offset: {:.2f}s", status.offset_seconds));
  }
}

// A schedule of `period` whose next tick is one period from now.
runtime::Task<runtime::Interval> schedule_from_now(std::chrono::seconds period) {
  runtime::Interval schedule(period, runtime::MissedTicks::Skip);
  // A new interval's first tick is due at once. Using it up here puts the next one a full period
  // away, so a change of period does not trigger an extra pass.
  co_await schedule.tick();
  co_return schedule;
}

}  // namespace

runtime::Task<void> run_periodic_sync(SyncPass pass) {
  std::uint32_t failures = 0;
  std::uint32_t cycles = 0;
  // Its first tick is due at once: cycle 1 follows the initial pass.
  runtime::Interval schedule(kSyncPeriod, runtime::MissedTicks::Skip);
  for (;;) {
    co_await schedule.tick();
    ++cycles;
    const runtime::Status outcome = co_await pass();
    if (outcome.ok()) {
      failures = 0;
      if (cycles % kReportEveryCycles == 0) {
        const char* via = runtime::CLOCK_OFFSET_MS.load(std::memory_order_relaxed) == 0 ? "HTTP" : "NTP";
        utils::print_console_line(fmt::format("✅ Time sync maintenance via {} (#{} cycles)", via, cycles));
      }
      // Only a schedule shortened by failures is replaced; rebuilding it after each success would
      // shift the ticks.
      if (schedule.period() != kSyncPeriod) schedule = co_await schedule_from_now(kSyncPeriod);
      continue;
    }
    ++failures;
    // The tests use equality, so each line appears once per run of failures and the 300 s schedule
    // is built once, at the third. A success resets the count and arms them again.
    if (failures == kTroubledAfter) {
      utils::print_console_line("⚠️  Time sync issues detected, increasing sync frequency");
      schedule = co_await schedule_from_now(kTroubledSyncPeriod);
    }
    if (failures == kPersistentAfter) utils::print_console_line("⚠️  Persistent time sync issues, using local time");
    if (failures == kLongTermAfter) utils::print_console_line("⚠️  Long-term time sync degraded, consider checking network");
  }
}

runtime::Task<void> time_sync_maintenance_loop(TimeSync sync) {
  const runtime::Status connected = co_await check_internet_connectivity(sync.settings());
  if (!connected.ok()) {
    report_no_internet(connected.error());
    co_return;
  }
  co_await run_initial_pass(sync);
  // synchronize_time takes its argument by reference, and std::function may copy the lambda. The
  // shared pointer in the lambda keeps one TimeSync alive for as long as a pass can run.
  const auto shared = std::make_shared<const TimeSync>(std::move(sync));
  co_await run_periodic_sync([shared] { return synchronize_time(*shared); });
}

void start_time_sync_maintenance() {
  runtime::spawn([]() -> runtime::Task<void> {
    auto load = [] { return load_time_sync_settings(); };
    TimeSyncSettings settings = co_await runtime::spawn_blocking(std::move(load));
    co_await time_sync_maintenance_loop(TimeSync(std::move(settings)));
  }());
}

}  // namespace quorvel::upkeep::time_sync
