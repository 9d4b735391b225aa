/*
 * Measures how far the local clock is from a reference time and stores the difference for the rest
 * of the program. Sources are asked in stages, each later stage running only when the earlier ones
 * gave no answer, and the samples are reduced to one reference time. The offset from the local
 * clock is then compared with the stored one, and a large one needs a second opinion from the
 * other kind of source. The result goes to CLOCK_OFFSET_MS and LAST_SYNC_MS, while two
 * process-wide flags keep some console lines from repeating.
 */
#include "upkeep/time_sync/time_sync_pass.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "events/event_emitter.hpp"
#include "net/http_client.hpp"
#include "runtime/blocking.hpp"
#include "runtime/join.hpp"
#include "runtime/synced_clock.hpp"
#include "runtime/time.hpp"
#include "upkeep/time_sync/http_time.hpp"
#include "upkeep/time_sync/ntp_query.hpp"
#include "upkeep/time_sync/time_sync_status.hpp"
#include "utils/console_line.hpp"
#include "utils/number_orderings.hpp"

namespace quorvel::upkeep::time_sync {
namespace {

// A new offset replaces the stored one only when they differ by more than this, so network jitter
// does not move the clock. With 200 stored, 1200 is ignored and 1201 is taken up.
constexpr std::int64_t kStepMs = 1000;
constexpr std::int64_t kDriftAlarmMs = 30'000;
// Two kinds of source are asked at different moments over different paths, so their offsets may
// differ by up to this much and still agree.
constexpr std::int64_t kAgreementMs = 2000;

enum class SourceKind { Ntp, Http };

struct TimeSample {
  SourceKind kind;
  std::int64_t server_time_ms;
};

// Differences and magnitudes in 128 bits: offsets wrap, their distances must not.
__int128 distance(std::int64_t a, std::int64_t b) {
  const __int128 d = static_cast<__int128>(a) - b;
  return d < 0 ? -d : d;
}

// The subtraction is done unsigned because signed overflow is undefined behaviour; an absurd
// server time then gives a wrapped offset instead.
std::int64_t wrapping_difference(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

double seconds_of(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }

net::HttpClient source_client(const TimeSyncSettings& settings) {
  net::HttpClientOptions options;
  options.user_agent = "Quorvel/1.0";
  options.timeout = settings.request_timeout;
  options.connect_timeout = settings.connect_timeout;
  options.ca_pem = settings.ca_pem;
  return net::HttpClient(std::move(options));
}

// The server name is taken by value and moved into the closure, so the blocking thread works on
// its own string. The query blocks on the network and would otherwise hold up the other tasks.
runtime::Task<runtime::Result<std::int64_t>> ask_ntp(std::string server, std::chrono::milliseconds timeout) {
  auto query = [server = std::move(server), timeout] { return query_ntp_server(server, timeout); };
  co_return co_await runtime::spawn_blocking(std::move(query));
}

// The first answer ends the search, so NTP gives at most one sample. A failed server is only
// logged, and nullopt means that none answered.
runtime::Task<std::optional<TimeSample>> ask_ntp_servers(const TimeSyncSettings& settings) {
  for (const std::string& server : settings.ntp_servers) {
    const runtime::Result<std::int64_t> time = co_await ask_ntp(server, settings.ntp_io_timeout);
    if (!time.ok()) {
      utils::print_console_line(fmt::format("⚡ NTP server {} failed: {}", server, time.error()));
      continue;
    }
    // exchange returns the earlier value, so only the first success in the process prints the
    // line, even if two passes overlap.
    if (!NTP_SUCCESS_ANNOUNCED.exchange(true)) utils::print_console_line("⏰ Time synchronized via NTP Pool (most accurate)");
    co_return TimeSample{SourceKind::Ntp, *time};
  }
  utils::print_console_line("⚠️  NTP unavailable, falling back to HTTP APIs...");
  co_return std::nullopt;
}

runtime::Task<std::optional<TimeSample>> ask_http_sources_in_turn(const TimeSyncSettings& settings,
                                                                  net::HttpClient client) {
  const std::vector<std::string>& sources = settings.http_sources;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const runtime::Result<std::int64_t> time = co_await fetch_http_time(client, sources[i]);
    if (time.ok()) co_return TimeSample{SourceKind::Http, *time};
    // The number shown counts from 1, and nothing is printed after the last source because there
    // is no next one to try.
    if (i + 1 < sources.size()) utils::print_console_line(fmt::format("⚡ Server {} failed, trying next...", i + 1));
  }
  co_return std::nullopt;
}

runtime::Task<runtime::Result<std::vector<TimeSample>>> ask_http_sources_at_once(const TimeSyncSettings& settings,
                                                                       net::HttpClient client) {
  utils::print_console_line("🔄 Trying all servers in parallel as fallback...");
  std::vector<runtime::Task<runtime::Result<std::int64_t>>> fetches;
  for (const std::string& url : settings.http_sources) fetches.push_back(fetch_http_time(client, url));
  auto all = co_await runtime::with_timeout(settings.parallel_timeout, runtime::join_all(std::move(fetches)));
  // Running out of time discards the whole round, including answers that had already arrived. This
  // is the one failure that synchronize_time passes on.
  if (!all.ok()) co_return runtime::Result<std::vector<TimeSample>>::failure(std::string(kParallelTimedOut));
  std::vector<TimeSample> samples;
  for (std::size_t i = 0; i < all->size(); ++i) {
    // Single failed fetches are dropped. If all of them fail in time, the result is an empty list
    // and not a failure.
    if ((*all)[i].ok()) samples.push_back({SourceKind::Http, *(*all)[i]});
  }
  co_return samples;
}

runtime::Task<runtime::Result<std::vector<TimeSample>>> collect_samples(const TimeSyncSettings& settings) {
  using Samples = std::vector<TimeSample>;
  if (auto ntp = co_await ask_ntp_servers(settings)) co_return Samples{std::move(*ntp)};
  const net::HttpClient client = source_client(settings);
  if (auto http = co_await ask_http_sources_in_turn(settings, client)) co_return Samples{std::move(*http)};
  // With a single source, a parallel round would only repeat the request that has just failed.
  if (settings.http_sources.size() < 2) co_return Samples{};
  co_return co_await ask_http_sources_at_once(settings, client);
}

// The offset that a source of the other kind than `kind` gives, if one answers.
runtime::Task<std::optional<std::int64_t>> offset_from_other_kind(const TimeSyncSettings& settings, SourceKind kind) {
  if (kind == SourceKind::Http) {
    for (const std::string& server : settings.ntp_servers) {
      const runtime::Result<std::int64_t> time = co_await ask_ntp(server, settings.ntp_io_timeout);
      // The local clock is read right after the answer, so this offset can be compared with one
      // measured earlier in the pass, whatever time has gone by between them.
      if (time.ok()) co_return wrapping_difference(*time, runtime::WallClock::now_ms());
    }
    co_return std::nullopt;
  }
  const net::HttpClient client = source_client(settings);
  for (const std::string& url : settings.http_sources) {
    const runtime::Result<std::int64_t> time = co_await fetch_http_time(client, url);
    if (time.ok()) co_return wrapping_difference(*time, runtime::WallClock::now_ms());
  }
  co_return std::nullopt;
}

// A very large offset would move every time stamp (and what the cleanup
// deletes by age): one forged answer must not be enough for it.
runtime::Task<bool> large_offset_confirmed(const TimeSyncSettings& settings, SourceKind kind, std::int64_t offset) {
  // The limit itself still passes without a second opinion: with 600000, an offset of 600000 or
  // -600000 is accepted here.
  if (distance(offset, 0) <= settings.max_offset_ms) co_return true;
  const std::optional<std::int64_t> other = co_await offset_from_other_kind(settings, kind);
  // No answer from the other kind means no confirmation. For an offset of 900000, another of
  // 898500 agrees (1500 apart), while 897000 does not (3000 apart).
  co_return other && distance(*other, offset) <= kAgreementMs;
}

void raise_drift_alarm(std::int64_t offset) {
  utils::print_error_line(fmt::format("🚨 CLOCK DRIFT ALARM: Local clock is {:.2f} seconds off!", seconds_of(offset)));
  const auto events = events::get_event_emitter();
  // Without an emitter the alarm stays a console line.
  if (!events) return;
  const nlohmann::json payload = {{"type", "clock_drift_warning"},
                                  {"offset_seconds", seconds_of(offset)},
                                  {"threshold", 30},
                                  {"message", fmt::format("System clock is {:.2f}s off", seconds_of(offset))},
                                  {"timestamp", runtime::synced_now_ms()}};
  (void)events->emit("time-sync-warning", payload);
}

void fall_back_to_local_time(std::size_t http_sources) {
  if (!ALL_SOURCES_DOWN_ANNOUNCED.exchange(true)) {
    utils::print_console_line(
        fmt::format("⚠️  All time servers unavailable (NTP + {} HTTP APIs attempted)", http_sources));
    utils::print_console_line("🔄 Continuing with local system time - trading functionality preserved");
  }
  // Any offset from an earlier pass is dropped too, so synced time goes back to the plain local
  // clock.
  runtime::CLOCK_OFFSET_MS.store(0, std::memory_order_relaxed);
  LAST_SYNC_MS.store(runtime::WallClock::now_ms(), std::memory_order_relaxed);
}

// The upper median: the middle time of an odd count, the upper middle of an even one.
std::int64_t reference_time(const std::vector<TimeSample>& samples) {
  std::vector<std::int64_t> times;
  for (const TimeSample& sample : samples) times.push_back(sample.server_time_ms);
  std::stable_sort(times.begin(), times.end(), utils::times_ascending);
  // The list must not be empty, or this reads past its end; synchronize_time checks that first.
  // With four times the index is 2, the third smallest; a single sample is its own median.
  return times[times.size() / 2];
}

}  // namespace

runtime::Task<runtime::Status> synchronize_time(const TimeSync& sync) {
  const TimeSyncSettings& settings = sync.settings();
  runtime::Result<std::vector<TimeSample>> collected = co_await collect_samples(settings);
  if (!collected.ok()) co_return runtime::Status::failure(collected.error());
  const std::vector<TimeSample> samples = std::move(collected).value();
  if (samples.empty()) {
    fall_back_to_local_time(settings.http_sources.size());
    co_return runtime::Status{};
  }

  const std::int64_t reference = reference_time(samples);
  // Read only after all answers are in, so the time spent waiting for them does not count as clock
  // error.
  const std::int64_t local = runtime::WallClock::now_ms();
  const std::int64_t offset = wrapping_difference(reference, local);
  const std::int64_t current = runtime::CLOCK_OFFSET_MS.load(std::memory_order_relaxed);
  // The comparison is with the stored offset, not with zero: a clock that stays 5 s off is
  // corrected once and then left alone.
  if (distance(offset, current) > kStepMs) {
    // The first sample's kind stands for all of them, because collect_samples returns either one
    // NTP sample or HTTP samples only.
    const bool confirmed = co_await large_offset_confirmed(settings, samples.front().kind, offset);
    if (confirmed) {
      runtime::CLOCK_OFFSET_MS.store(offset, std::memory_order_relaxed);
      utils::print_console_line(fmt::format("⏰ Time offset updated: {:.2f}s (from {} servers)", seconds_of(offset),
                                     samples.size()));
    } else {
      utils::print_console_line(fmt::format("⚠️  Time offset {:.2f}s not confirmed by another kind of source - keeping {:.2f}s",
                                     seconds_of(offset), seconds_of(current)));
    }
  }
  // The pass counts as finished even when the new offset was refused or too small a change to
  // store.
  LAST_SYNC_MS.store(local, std::memory_order_relaxed);
  // This judges the offset just measured, confirmed or not, and so repeats on each pass while the
  // clock is more than 30 s off.
  if (distance(offset, 0) > kDriftAlarmMs) raise_drift_alarm(offset);
  co_return runtime::Status{};
}

}  // namespace quorvel::upkeep::time_sync
