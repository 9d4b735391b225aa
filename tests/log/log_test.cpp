#include "log/log.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <date/date.h>
#include <gmock/gmock.h>

#include "support/log_capture.hpp"

namespace quorvel::logging {
namespace {

using std::chrono::system_clock;

system_clock::time_point at(const char* text) {
  std::istringstream in(text);
  system_clock::time_point tp;
  in >> date::parse("%FT%TZ", tp);
  return tp;
}

TEST(LogLine, Layout) {
  struct Case {
    Level level;
    const char* target;
    const char* message;
    const char* expected;
  };
  const Case cases[] = {
      {Level::Info, "quorvel_v2_lib", "🚀 Starting app initialization...",
       "[2025-11-17T08:30:05Z INFO  quorvel_v2_lib] 🚀 Starting app initialization..."},
      {Level::Warn, "quorvel_v2_lib::modules::state", "w", "[2025-11-17T08:30:05Z WARN  quorvel_v2_lib::modules::state] w"},
      {Level::Error, "quorvel_v2_lib", "e", "[2025-11-17T08:30:05Z ERROR quorvel_v2_lib] e"},
      {Level::Debug, "quorvel_v2_lib", "d", "[2025-11-17T08:30:05Z DEBUG quorvel_v2_lib] d"},
      {Level::Info, "quorvel_v2_lib", "one\ntwo\nthree", "[2025-11-17T08:30:05Z INFO  quorvel_v2_lib] one\n    two\n    three"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_line(at("2025-11-17T08:30:05Z") + std::chrono::milliseconds(999), c.level, c.target, c.message),
              c.expected);
  }
}

TEST(LogLevel, DefaultDropsDebugAndTrace) {
  quorvel::testing::LogCapture capture;
  const Logger log{"quorvel_v2_lib::test"};
  log.debug("hidden");
  log.trace("hidden");
  log.info("shown {}", 1);
  log.warn("warned");
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_THAT(capture.lines()[0], ::testing::EndsWith(" INFO  quorvel_v2_lib::test] shown 1"));
  EXPECT_THAT(capture.lines()[1], ::testing::HasSubstr(" WARN  quorvel_v2_lib::test] warned"));
}

TEST(LogFile, AppendsAndKeepsOldContent) {
  auto path = std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) / "append.log";
  { std::ofstream(path) << "old line\n"; }
  ASSERT_EQ(open_log_file(path), std::nullopt);
  const Logger log{"quorvel_v2_lib"};
  log.info("new line");
  std::ifstream in(path);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first, "old line");
  EXPECT_THAT(second, ::testing::EndsWith("INFO  quorvel_v2_lib] new line"));
}

TEST(LogFile, NewFileIsPrivate) {
  auto path = std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) / "private.log";
  ASSERT_EQ(open_log_file(path), std::nullopt);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LogFile, RotatesAtItsCapKeepingAFewPrivateFiles) {
  const auto folder = std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) / "rotating";
  std::filesystem::create_directories(folder);
  const LogFileLimits limits{1000, 2};
  ASSERT_EQ(open_log_file(folder / "quorvel.log", limits), std::nullopt);
  const Logger log{"quorvel_v2_lib"};
  for (int i = 0; i < 100; ++i) log.info("line {} of a log that grows past its cap", i);

  struct Case {
    const char* name;
    bool present;
  };
  const Case cases[] = {{"quorvel.log", true}, {"quorvel.1.log", true}, {"quorvel.2.log", true}, {"quorvel.3.log", false}};
  for (const auto& c : cases) {
    const auto path = folder / c.name;
    ASSERT_EQ(std::filesystem::exists(path), c.present) << c.name;
    if (!c.present) continue;
    EXPECT_LE(std::filesystem::file_size(path), limits.max_bytes) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
  }
  std::ifstream in(folder / "quorvel.log");
  std::string last, line;
  while (std::getline(in, line)) last = line;
  EXPECT_THAT(last, ::testing::EndsWith("] line 99 of a log that grows past its cap"));
}

TEST(LogFile, UnopenableGivesSystemError) {
  EXPECT_EQ(open_log_file("/nonexistent-dir/quorvel.log"), "No such file or directory");
}

}  // namespace
}  // namespace quorvel::logging
