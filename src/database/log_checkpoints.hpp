#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>

#include "runtime/result.hpp"

// Checkpoints of a database's write-ahead log on a connection and a thread of
// their own. SQLite's automatic checkpoint runs inside the commit that grows
// the log past its limit, so that commit, and every caller waiting on the
// writer after it, waits while the log's pages are copied into the file and
// synced. Here the writer's commit only asks the thread to copy them.
//
// The log starts again from its beginning only at a write transaction that
// finds it copied whole, which a thread racing a busy writer never leaves it:
// so once the log is long, the thread starts no more passes, and the writer,
// at its first commit that finds no pass under way (it waits for one only if
// the log has grown to its longest), copies the frames written since the
// last, and waits a moment for the log's readers, after which its next
// transaction starts the log again. A reader
// that holds the log longer (a long query, another program) leaves it to the
// thread a while longer, and the writer tries again later.
namespace quorvel::database {

// In frames of the log (pages of 4 KiB).
struct LogCheckpointLimits {
  // From here a commit asks the thread for a checkpoint: SQLite's own default limit.
  int background = 1000;
  // From here the writer copies the rest and starts the log again; failing
  // that, it tries again `background` frames later.
  int restart = 8000;
  // How long the writer waits for the log's readers then.
  int readers_wait_ms = 2;
  // From here the writer waits for the thread's pass under way rather than
  // let the log grow further: far above what the commits made during one
  // pass add to `restart`.
  int longest = 16000;
};

class LogCheckpoints {
 public:
  // Opens a connection of its own on `file` and starts its thread.
  static runtime::Result<std::shared_ptr<LogCheckpoints>> start(const std::string& file, LogCheckpointLimits limits = {});
  // Stops the thread once a checkpoint under way has ended.
  ~LogCheckpoints();
  LogCheckpoints(const LogCheckpoints&) = delete;
  LogCheckpoints& operator=(const LogCheckpoints&) = delete;

  // Hands the checkpoints of `writer`, a connection to the same file whose
  // busy timeout is `busy_timeout_ms`, to this thread; `writer` must be
  // closed before this goes.
  void attach(sqlite3* writer, int busy_timeout_ms);

 private:
  LogCheckpoints(SQLite::Database connection, LogCheckpointLimits limits);
  static int on_commit(void* self, sqlite3* writer, const char* schema, int frames);
  void committed(sqlite3* writer, const char* schema, int frames);
  void run();
  // Passive checkpoints until the log is copied whole, or one copies nothing more.
  void catch_up();

  SQLite::Database connection_;
  const LogCheckpointLimits limits_;
  std::mutex turn_;  // held by the connection checkpointing
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::atomic<bool> requested_{false};
  int writer_busy_timeout_ms_ = 0;
  // Frames from which the writer restarts the log, and the log's frames at
  // the writer's last commit: set by the writer, read by the thread.
  std::atomic<int> restart_at_{0};
  std::atomic<int> writer_frames_{0};
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorvel::database
