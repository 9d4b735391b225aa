/*
 * Stores the times of last activity and last shutdown as small text files and reads the activity
 * time back. All writers go through one helper that locks, creates the folder and replaces the
 * file. The activity file may hold seconds or milliseconds, depending on which writer ran last,
 * and the reader tells them apart by size.
 */
#include "records/timestamps.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <string>

#include "config/data_dir.hpp"
#include "config/data_files.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/parse_number.hpp"
#include "utils/text.hpp"

namespace quorvel::records {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::config"};

constexpr const char* kActivityFile = "last_activity.txt";
constexpr const char* kShutdownFile = "last_shutdown.txt";
// November 2023: every seconds value written is below, every milliseconds value above.
constexpr std::int64_t kMillisecondsFrom = 1'700'000'000'000;

// Error prefixes of one writer; empty ones give the system's text alone.
struct Texts {
  const char* create_failed;
  const char* write_failed;
};

// The lock is a local held until return, so it covers both the folder's creation and the file's
// replacement. Each failure ends the call before the next step.
runtime::Status write_stamp(const char* name, std::int64_t value, Texts texts) {
  auto dir = config::get_config_dir();
  if (!dir.ok()) return runtime::Status::failure(dir.error());
  auto lock = config::lock_data_files();
  if (auto made = config::create_private_dir(*dir); !made.ok()) return runtime::Status::failure(texts.create_failed + made.error());
  if (auto written = config::replace_file(*dir / name, std::to_string(value)); !written.ok()) {
    return runtime::Status::failure(texts.write_failed + written.error());
  }
  return {};
}

}  // namespace

runtime::Status update_last_activity() {
  // Integer division drops the milliseconds: 1,750,000,000,999 is stored as 1750000000, so a read
  // returns a time up to 999 ms early.
  return write_stamp(kActivityFile, runtime::synced_now_ms() / 1000,
                     {"Failed to create config directory: ", "Failed to write activity timestamp: "});
}

runtime::Status save_last_shutdown() {
  return write_stamp(kShutdownFile, runtime::synced_now_ms() / 1000,
                     {"Failed to create config directory: ", "Failed to write shutdown timestamp: "});
}

runtime::Status save_last_activity() {
  const std::int64_t now = runtime::synced_now_ms();
  // Returns before the log line on failure, so "saved" is logged only after a successful write.
  if (auto written = write_stamp(kActivityFile, now, {"", ""}); !written.ok()) return written;
  if (logging::enabled(logging::Level::Info)) {
    kLog.info("📝 [CONFIG] Last activity saved: {} ({})", now, runtime::format_timestamp_utc(now));
  }
  return {};
}

runtime::Result<std::optional<std::int64_t>> read_last_activity() {
  using Answer = runtime::Result<std::optional<std::int64_t>>;
  auto dir = config::get_config_dir();
  if (!dir.ok()) return runtime::Error{dir.error()};
  const auto path = *dir / kActivityFile;
  struct stat st {};
  // A failed stat yields none rather than an error; a file that exists but cannot be read or
  // parsed is an error.
  if (::stat(path.c_str(), &st) != 0) return std::optional<std::int64_t>();
  auto content = config::read_file(path);
  if (!content.ok()) return runtime::Error{content.error()};
  if (!utils::is_valid_utf8(*content)) return Answer::failure("file is not valid UTF-8");
  auto number = utils::parse_i64(utils::trim(*content));
  if (!number.ok()) return Answer::failure("Failed to parse last activity timestamp: " + number.error());
  const std::int64_t value = number.value();
  // 1,750,000,000,123 is returned unchanged, while 1,750,000,000 is below the limit and becomes
  // 1,750,000,000,000.
  if (value >= kMillisecondsFrom) return std::optional<std::int64_t>(value);
  // A positive value here is below 1.7 × 10^12, so its product stays under 1.7 × 10^15 and fits;
  // only negative input can overflow.
  std::int64_t ms = 0;
  // Only seconds far before year 0 leave the range; they end at the range's edge.
  if (__builtin_mul_overflow(value, std::int64_t{1000}, &ms)) ms = std::numeric_limits<std::int64_t>::min();
  return std::optional<std::int64_t>(ms);
}

}  // namespace quorvel::records
