/*
 * Covers the small text files that hold the times of last activity and last shutdown. The reader
 * accepts seconds or milliseconds and returns milliseconds; of the writers, two store seconds and
 * `save_last_activity` stores milliseconds in the same file as the heartbeat. All writers take
 * their time from the synced clock, whose offset is shared by the whole process.
 */
#include "records/timestamps.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>

#include "runtime/synced_clock.hpp"
#include "support/data_folder_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorvel::records {
namespace {

using config::testing::DataFolderTest;
using config::testing::FileSizeLimit;

class ReadLastActivity : public DataFolderTest {};

// Absence is not an error: the result is ok and the optional inside it is empty.
TEST_F(ReadLastActivity, MissingFileIsNone) {
  auto read = read_last_activity();
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->has_value());
}

TEST_F(ReadLastActivity, SecondsAndMilliseconds) {
  struct Case {
    const char* content;
    std::int64_t ms;
  };
  // The unit is decided by size: 1699999999999 is still taken as seconds and multiplied by 1000,
  // while 1700000000000 is kept as milliseconds. The smallest int64 cannot be multiplied without
  // overflow and must stay at the minimum. Surrounding whitespace and a leading plus are accepted.
  const Case cases[] = {
      {"1700000000", 1700000000000},
      {"1700000000123", 1700000000123},
      {"1699999999999", 1699999999999000},
      {"1700000000000", 1700000000000},
      {"  1700000000\r\n", 1700000000000},
      {"+42", 42000},
      {"0", 0},
      {"-5", -5000},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    write("last_activity.txt", c.content);
    auto read = read_last_activity();
    ASSERT_TRUE(read.ok()) << c.content << ": " << read.error();
    // An empty optional shows up as -1, which no case expects.
    EXPECT_EQ(read->value_or(-1), c.ms) << c.content;
  }
}

TEST_F(ReadLastActivity, ContentThatIsNoIntegerNamesTheReason) {
  struct Case {
    const char* content;
    const char* reason;
  };
  // Whitespace alone counts as empty, but a space between digits is an invalid digit. The last two
  // are one past either end of int64.
  const Case cases[] = {
      {"", "cannot parse integer from empty string"},
      {" \n", "cannot parse integer from empty string"},
      {"1700000000.5", "invalid digit found in string"},
      {"abc", "invalid digit found in string"},
      {"17 00", "invalid digit found in string"},
      {"-", "invalid digit found in string"},
      {"9223372036854775808", "number too large to fit in target type"},
      {"-9223372036854775809", "number too small to fit in target type"},
  };
  for (const auto& c : cases) {
    write("last_activity.txt", c.content);
    auto read = read_last_activity();
    ASSERT_FALSE(read.ok()) << c.content;
    EXPECT_EQ(read.error(), std::string("Failed to parse last activity timestamp: ") + c.reason) << c.content;
  }
}

TEST_F(ReadLastActivity, UnreadableFileIsTheSystemError) {
  // A directory under the file's name exists but cannot be read as a file, which separates a read
  // failure from a missing file.
  std::filesystem::create_directory(dir() / "last_activity.txt");
  auto read = read_last_activity();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Is a directory");
}

class WriteTimestamps : public DataFolderTest {};

TEST_F(WriteTimestamps, HeartbeatWritesSecondsAndCloseWritesMilliseconds) {
  const std::int64_t before = runtime::synced_now_ms();
  ASSERT_TRUE(update_last_activity().ok());
  const std::string seconds = read("last_activity.txt");
  auto from_heartbeat = read_last_activity();
  ASSERT_TRUE(save_last_activity().ok());
  const std::string millis = read("last_activity.txt");
  auto from_close = read_last_activity();
  const std::int64_t after = runtime::synced_now_ms();

  EXPECT_THAT(seconds, ::testing::MatchesRegex("[1-9][0-9]{9}"));
  EXPECT_THAT(millis, ::testing::MatchesRegex("[1-9][0-9]{12}"));
  ASSERT_TRUE(from_heartbeat.ok() && from_close.ok());
  // The heartbeat drops the milliseconds, so its value may lie before `before`. With `before` at
  // 1700000000750, the file may say 1700000000, hence the rounded lower bound.
  EXPECT_GE(**from_heartbeat, before / 1000 * 1000);
  EXPECT_LE(**from_heartbeat, after);
  EXPECT_GE(**from_close, before);
  EXPECT_LE(**from_close, after);
  // Rounding accounts for less than 1000 ms of the gap; the time spent in the test accounts for
  // the rest.
  EXPECT_LT(**from_close - **from_heartbeat, 1000 + (after - before));
}

TEST_F(WriteTimestamps, ShutdownWritesSecondsPrivately) {
  ASSERT_TRUE(save_last_shutdown().ok());
  EXPECT_THAT(read("last_shutdown.txt"), ::testing::MatchesRegex("[1-9][0-9]{9}"));
  struct stat st {};
  ASSERT_EQ(::stat((dir() / "last_shutdown.txt").c_str(), &st), 0);
  // The mask leaves only the permission bits: read and write for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WriteTimestamps, FollowTheClockOffset) {
  // One day back, in milliseconds. The expected second is taken under the same offset.
  runtime::CLOCK_OFFSET_MS.store(-86'400'000);
  const std::int64_t expected = runtime::synced_now_ms() / 1000;
  ASSERT_TRUE(update_last_activity().ok());
  // Put back before the value checks, because later tests in the process read the same offset.
  runtime::CLOCK_OFFSET_MS.store(0);
  const std::int64_t written = std::stoll(read("last_activity.txt"));
  EXPECT_GE(written, expected);
  // The clock may pass into the next second between the two readings.
  EXPECT_LE(written, expected + 1);
}

TEST_F(WriteTimestamps, SavingActivityLogsTheTime) {
  quorvel::testing::LogCapture logs;
  ASSERT_TRUE(save_last_activity().ok());
  const std::string ms = read("last_activity.txt");
  EXPECT_TRUE(logs.contains("INFO  quorvel_v2_lib::modules::config] 📝 [CONFIG] Last activity saved: " + ms + " (" +
                            runtime::format_timestamp_utc(std::stoll(ms)) + ")"));
}

TEST_F(WriteTimestamps, FailedWritesKeepTheOldContentAndNameTheFile) {
  struct Case {
    runtime::Status (*writer)();
    const char* file;
    const char* error;
  };
  const Case cases[] = {
      {update_last_activity, "last_activity.txt", "Failed to write activity timestamp: File too large"},
      {save_last_shutdown, "last_shutdown.txt", "Failed to write shutdown timestamp: File too large"},
      {save_last_activity, "last_activity.txt", "File too large"},
  };
  for (const auto& c : cases) {
    write(c.file, "1700000000");
    runtime::Status written;
    {
      // Four bytes cannot hold a ten-digit time, so each writer fails. The inner block ends the
      // limit before the checks run.
      FileSizeLimit limit(4);
      written = c.writer();
    }
    ASSERT_FALSE(written.ok()) << c.file;
    EXPECT_EQ(written.error(), c.error);
    // A failed write must leave the earlier time whole, neither cut to four bytes nor emptied.
    EXPECT_EQ(read(c.file), "1700000000");
    EXPECT_EQ(hidden_files(), 0u);
  }
}

}  // namespace
}  // namespace quorvel::records
