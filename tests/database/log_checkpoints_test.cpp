#include "database/log_checkpoints.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/db_files.hpp"

namespace quorvel::database::testing {
namespace {

constexpr std::uintmax_t kFrameBytes = 4096 + 24;
// At most what one insert into a small table writes: its leaf, a split's pages, the first page.
constexpr int kOneCommitFrames = 8;

class LogCheckpointsTest : public FreshDatabase {
 protected:
  std::uintmax_t log_frames() const {
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(path_ + "-wal", ec);
    return ec ? 0 : bytes / kFrameBytes;
  }
};

// The log file is reused from its start once it restarts, so its size is the
// longest it ever was: never more than one commit past the restart limit.
TEST_F(LogCheckpointsTest, ALongRunOfCommitsKeepsTheLogBoundedAndLosesNothing) {
  const LogCheckpointLimits limits{.background = 8, .restart = 64};
  ASSERT_TRUE(db_->checkpoint_log_in_background(limits).ok());
  ASSERT_TRUE(db_->execute_statement("CREATE TABLE notes (n INTEGER, text TEXT)", {}).ok());
  run("PRAGMA wal_checkpoint(TRUNCATE)");  // the opening's own frames
  ASSERT_EQ(log_frames(), 0u);
  constexpr int kCommits = 3000;
  std::uintmax_t longest = 0;
  for (int i = 0; i < kCommits; ++i) {
    ASSERT_TRUE(db_->execute_statement("INSERT INTO notes VALUES (?1, ?2)", {i, std::string(300, 'x')}).ok());
    longest = std::max(longest, log_frames());
  }
  EXPECT_GT(longest, 0u);
  EXPECT_LE(longest, static_cast<std::uintmax_t>(limits.restart + kOneCommitFrames));
  EXPECT_EQ(value("SELECT COUNT(*) FROM notes"), std::to_string(kCommits));
  db_.reset();  // stops the thread
  EXPECT_EQ(value("SELECT SUM(n) FROM notes"), std::to_string(kCommits * (kCommits - 1) / 2));
}

// A reader holding an old state of the file keeps the log from starting
// again; the writer goes on committing meanwhile, and starts the log again
// once the reader is done.
TEST_F(LogCheckpointsTest, AReaderHoldingTheLogDelaysItsRestartAndNoCommit) {
  const LogCheckpointLimits limits{.background = 8, .restart = 64};
  ASSERT_TRUE(db_->checkpoint_log_in_background(limits).ok());
  ASSERT_TRUE(db_->execute_statement("CREATE TABLE notes (n INTEGER, text TEXT)", {}).ok());
  ASSERT_TRUE(db_->execute_statement("INSERT INTO notes VALUES (0, 'first')", {}).ok());
  const auto commit_many = [&](int from, int count) {
    for (int i = from; i < from + count; ++i) {
      ASSERT_TRUE(db_->execute_statement("INSERT INTO notes VALUES (?1, ?2)", {i, std::string(300, 'x')}).ok());
    }
  };
  SQLite::Database reader = raw_connection(path_);
  {
    SQLite::Statement holding(reader, "SELECT n FROM notes");
    ASSERT_TRUE(holding.executeStep());  // its read stays open until the statement is reset
    commit_many(1, 1000);
    EXPECT_GT(log_frames(), static_cast<std::uintmax_t>(limits.restart + kOneCommitFrames));
    EXPECT_EQ(holding.getColumn(0).getInt(), 0);
  }
  commit_many(1001, 1000);
  // The log's frames now, after a checkpoint that copies what it can.
  SQLite::Statement frames(reader, "PRAGMA wal_checkpoint(PASSIVE)");
  ASSERT_TRUE(frames.executeStep());
  EXPECT_LE(frames.getColumn(1).getInt(), limits.restart + limits.background + kOneCommitFrames);
  EXPECT_EQ(value("SELECT COUNT(*) FROM notes"), "2001");
}

}  // namespace
}  // namespace quorvel::database::testing
