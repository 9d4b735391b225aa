#include "database/log_checkpoints.hpp"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/db_files.hpp"

namespace quorvel::database::testing {
namespace {

constexpr std::uintmax_t kFrameBytes = 4096 + 24;
// At most what one insert into a small table writes: its leaf, a split's pages, the first page.
constexpr int kOneCommitFrames = 8;

// The default file system, but while a hold is on, a sync made on any thread
// other than the test's waits for its end: the checkpoint thread's pass stays
// under way, as a slow disk keeps it. Connections opened while it is the
// default use it; the state is static, as a connection may outlive the hold.
class HeldSyncs {
 public:
  HeldSyncs() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "held-syncs";
    vfs_.xOpen = &HeldSyncs::open;
    test_thread_ = std::this_thread::get_id();
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~HeldSyncs() {
    release();
    sqlite3_vfs_register(base_, 1);
  }
  HeldSyncs(const HeldSyncs&) = delete;
  HeldSyncs& operator=(const HeldSyncs&) = delete;

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  bool a_sync_waits() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [] { return waiting_ > 0; });
  }

 private:
  static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    const int opened = base_->xOpen(base_, name, file, flags, out_flags);
    if (opened != SQLITE_OK || file->pMethods == nullptr) return opened;
    std::lock_guard lock(mutex_);
    if (original_ == nullptr) {
      original_ = file->pMethods;
      methods_ = *original_;
      methods_.xSync = &HeldSyncs::sync;
    }
    if (file->pMethods == original_) file->pMethods = &methods_;
    return opened;
  }
  static int sync(sqlite3_file* file, int flags) {
    {
      std::unique_lock lock(mutex_);
      if (std::this_thread::get_id() != test_thread_ && held_) {
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [] { return !held_; });
        --waiting_;
      }
    }
    return original_->xSync(file, flags);
  }

  static inline sqlite3_vfs* base_ = nullptr;
  static inline sqlite3_vfs vfs_{};
  static inline const sqlite3_io_methods* original_ = nullptr;
  static inline sqlite3_io_methods methods_{};
  static inline std::thread::id test_thread_;
  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline bool held_ = false;
  static inline int waiting_ = 0;
};

class LogCheckpointsTest : public FreshDatabase {
 protected:
  std::uintmax_t log_frames() const {
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(path_ + "-wal", ec);
    return ec ? 0 : bytes / kFrameBytes;
  }
};

// The log file is reused from its start once it restarts, so its size is the
// longest it ever was: however long the thread's passes take, never more
// than one commit past its longest.
TEST_F(LogCheckpointsTest, ALongRunOfCommitsKeepsTheLogBoundedAndLosesNothing) {
  const LogCheckpointLimits limits{.background = 8, .restart = 64, .longest = 128};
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
  EXPECT_LE(longest, static_cast<std::uintmax_t>(limits.longest + kOneCommitFrames));
  EXPECT_EQ(value("SELECT COUNT(*) FROM notes"), std::to_string(kCommits));
  db_.reset();  // stops the thread
  EXPECT_EQ(value("SELECT SUM(n) FROM notes"), std::to_string(kCommits * (kCommits - 1) / 2));
}

// A reader holding an old state of the file keeps the log from starting
// again; the writer goes on committing meanwhile, and starts the log again
// once the reader is done.
TEST_F(LogCheckpointsTest, AReaderHoldingTheLogDelaysItsRestartAndNoCommit) {
  const LogCheckpointLimits limits{.background = 8, .restart = 64, .longest = 128};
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
  EXPECT_LE(frames.getColumn(1).getInt(), limits.longest + kOneCommitFrames);
  EXPECT_EQ(value("SELECT COUNT(*) FROM notes"), "2001");
}

// The thread's pass syncs both files, which takes milliseconds on a real
// disk; the writer's commits go on meanwhile, past the restart limit. (Once
// the pass has ended, the writer starts the log again, as above.)
TEST_F(LogCheckpointsTest, NoCommitShortOfTheLongestLogWaitsForThePassUnderWay) {
  HeldSyncs syncs;
  const LogCheckpointLimits limits{.background = 8, .restart = 64, .longest = 1 << 20};
  ASSERT_TRUE(db_->checkpoint_log_in_background(limits).ok());
  ASSERT_TRUE(db_->execute_statement("CREATE TABLE notes (n INTEGER, text TEXT)", {}).ok());
  run("PRAGMA wal_checkpoint(TRUNCATE)");
  const auto commit = [this](int n) {
    return db_->execute_statement("INSERT INTO notes VALUES (?1, ?2)", {n, std::string(300, 'x')}).ok();
  };
  syncs.hold();
  int n = 0;
  for (; n < 2 * limits.background; ++n) ASSERT_TRUE(commit(n));
  ASSERT_TRUE(syncs.a_sync_waits()) << "no pass started";

  constexpr int kWhileHeld = 200;
  auto committing = std::async(std::launch::async, [&, from = n] {
    bool all = true;
    for (int i = from; i < from + kWhileHeld; ++i) all = commit(i) && all;
    return all;
  });
  const bool done_while_held = committing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  syncs.release();
  EXPECT_TRUE(done_while_held) << "a commit waited for the pass";
  EXPECT_TRUE(committing.get());
  EXPECT_GT(log_frames(), static_cast<std::uintmax_t>(limits.restart + kOneCommitFrames));
  EXPECT_EQ(value("SELECT COUNT(*) FROM notes"), std::to_string(n + kWhileHeld));
  db_.reset();
}

}  // namespace
}  // namespace quorvel::database::testing
