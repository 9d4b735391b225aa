#include "database/log_checkpoints.hpp"

#include <sqlite3.h>

#include <utility>

#include "database/database.hpp"
#include "database/sql.hpp"

namespace quorvel::database {

runtime::Result<std::shared_ptr<LogCheckpoints>> LogCheckpoints::start(const std::string& file, LogCheckpointLimits limits) {
  auto connection = sql::guard([&] { return SQLite::Database(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX); });
  if (!connection) return runtime::Error{connection.error()};
  // A connection that has read nothing yet has not opened the log either.
  auto mode = sql::guard([&] { return connection->execAndGet("PRAGMA journal_mode").getString(); });
  if (!mode) return runtime::Error{mode.error()};
  return std::shared_ptr<LogCheckpoints>(new LogCheckpoints(std::move(*connection), limits));
}

LogCheckpoints::LogCheckpoints(SQLite::Database connection, LogCheckpointLimits limits)
    : connection_(std::move(connection)),
      limits_(limits),
      restart_at_(limits.restart),
      thread_([this] { run(); }) {}

LogCheckpoints::~LogCheckpoints() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  thread_.join();
}

void LogCheckpoints::attach(sqlite3* writer, int busy_timeout_ms) {
  writer_busy_timeout_ms_ = busy_timeout_ms;
  sqlite3_wal_hook(writer, &LogCheckpoints::on_commit, this);
}

int LogCheckpoints::on_commit(void* self, sqlite3* writer, const char* schema, int frames) {
  static_cast<LogCheckpoints*>(self)->committed(writer, schema, frames);
  return SQLITE_OK;
}

void LogCheckpoints::committed(sqlite3* writer, const char* schema, int frames) {
  if (frames < writer_frames_.load()) restart_at_ = limits_.restart;  // the log started again
  writer_frames_ = frames;
  if (frames >= restart_at_) {
    // Not after the thread's pass under way, which syncs both files: the
    // thread starts no other pass once the log is this long, so the turn is
    // free at one of the next commits. RESTART waits for the log's readers
    // through the busy handler, cut short here; what it could not wait for,
    // it copies as a passive checkpoint would.
    std::unique_lock turn(turn_, std::defer_lock);
    if (frames >= limits_.longest) {
      turn.lock();
    } else if (!turn.try_lock()) {
      return;
    }
    sqlite3_busy_timeout(writer, limits_.readers_wait_ms);
    const int outcome = sqlite3_wal_checkpoint_v2(writer, schema, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    sqlite3_busy_timeout(writer, writer_busy_timeout_ms_);
    if (outcome == SQLITE_OK) return;
    restart_at_ = frames + limits_.background;
  }
  if (frames < limits_.background || requested_.load()) return;
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
  }
  wanted_.notify_one();
}

void LogCheckpoints::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wanted_.wait(lock, [this] { return requested_.load() || stopping_; });
    if (stopping_) return;
    // A commit during the passes asks for more.
    requested_ = false;
    lock.unlock();
    catch_up();
    lock.lock();
  }
}

// The writer goes on appending meanwhile: each pass copies what came during
// the last. The passes end once one copies nothing more, or the log is long
// enough for the writer to take over.
void LogCheckpoints::catch_up() {
  int copied_before = -1;
  while (writer_frames_.load() < restart_at_.load()) {
    int frames = 0;
    int copied = 0;
    {
      std::lock_guard turn(turn_);
      if (sqlite3_wal_checkpoint_v2(connection_.getHandle(), "main", SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) !=
          SQLITE_OK) {
        return;
      }
    }
    if (copied >= frames || copied <= copied_before) return;
    copied_before = copied;
  }
}

runtime::Status Database::checkpoint_log_in_background(const LogCheckpointLimits& limits) {
  auto started = LogCheckpoints::start(db_.getFilename(), limits);
  if (!started.ok()) return runtime::Status::failure(started.error());
  checkpoints_ = std::move(started).value();
  checkpoints_->attach(db_.getHandle(), kBusyTimeoutMs);
  return {};
}

}  // namespace quorvel::database
