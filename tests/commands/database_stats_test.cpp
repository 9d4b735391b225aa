/*
 * Checks how a database file's size is turned into text and how the statistics record is written
 * as JSON.
 */
#include "commands/database_stats.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace quorvel::commands {
namespace {

// A unit gives way only above its limit: 1024 stays in bytes and 1025 becomes 1.0 KB, while
// 5767168 / 1048576 gives 5.5 MB.
TEST(DatabaseStats, SizeTextAtTheThresholds) {
  struct Case {
    std::optional<std::uint64_t> bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 bytes"},
      {1024, "1024 bytes"},
      {1025, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048576, "1024.0 KB"},
      {1048577, "1.0 MB"},
      {5u * 1048576 + 524288, "5.5 MB"},
      {std::nullopt, "Unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(database_size_text(c.bytes), c.text) << (c.bytes ? std::to_string(*c.bytes) : "none");
  }
}

TEST(DatabaseStats, SizeOfTheFile) {
  // QUORVEL_DATA_DIR must be set, since a path cannot be built from a null pointer.
  const auto dir = std::filesystem::path(std::getenv("QUORVEL_DATA_DIR"));
  std::filesystem::create_directories(dir);
  const auto path = dir / "sized.db";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(1025, 'x');
  }
  EXPECT_EQ(database_file_size_text(path), "1.0 KB");
  EXPECT_EQ(database_file_size_text(dir / "missing.db"), "Unknown");
  // A directory has no file size of its own and is reported like a missing file.
  EXPECT_EQ(database_file_size_text(dir), "Unknown");
}

TEST(DatabaseStats, MetadataIsAlwaysZero) {
  DatabaseStats s;
  s.tokens = 12;
  s.transactions = 3400;
  s.db_size = "1.0 MB";
  EXPECT_EQ(s.to_json(), R"({"tokens":12,"transactions":3400,"metadata":0,"db_size":"1.0 MB"})");
}

}  // namespace
}  // namespace quorvel::commands
