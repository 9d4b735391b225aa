#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "runtime/clock.hpp"

namespace quorvel::upkeep::time_sync {

inline constexpr std::int64_t kDefaultMaxOffsetMs = 600'000;
inline constexpr std::string_view kDefaultTimeZoneApiKey = "vrip";

// Where clock synchronisation asks and how long it waits.
struct TimeSyncSettings {
  std::vector<std::string> ntp_servers;        // "host:port", asked in order
  std::vector<std::string> http_sources;       // time source URLs, asked in order
  std::vector<std::string> connectivity_urls;  // the internet check's endpoints
  // Offsets beyond this are stored only when a source of the other kind agrees.
  std::int64_t max_offset_ms = kDefaultMaxOffsetMs;
  std::chrono::milliseconds ntp_io_timeout{std::chrono::seconds(5)};
  std::chrono::milliseconds request_timeout{std::chrono::seconds(8)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(5)};
  runtime::Clock::duration parallel_timeout{std::chrono::seconds(12)};
  // PEM certificates trusted instead of the system store when not empty.
  std::string ca_pem;
};

// The settings from `file` (settings.conf), else the environment, else the
// public defaults. A list setting is comma-separated; blank entries are skipped.
TimeSyncSettings time_sync_settings_from(const config::ConfigMap& file);

// As above, reading settings.conf (an unreadable file counts as empty). Blocks.
TimeSyncSettings load_time_sync_settings();

}  // namespace quorvel::upkeep::time_sync
