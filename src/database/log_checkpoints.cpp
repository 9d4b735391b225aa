#include "database/log_checkpoints.hpp"

#include <sqlite3.h>

#include <optional>
#include <utility>

#include "database/database.hpp"
#include "database/sql.hpp"

namespace quorvel::database {

Result<std::shared_ptr<LogCheckpoints>> LogCheckpoints::start(const std::string& file, LogCheckpointLimits limits) {
  auto connection = sql::guard([&] { return SQLite::Database(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX); });
  if (!connection) return Error{connection.error()};
  // A connection that has read nothing yet has not opened the log either.
  auto mode = sql::guard([&] { return connection->execAndGet("PRAGMA journal_mode").getString(); });
  if (!mode) return Error{mode.error()};
  return std::shared_ptr<LogCheckpoints>(new LogCheckpoints(std::move(*connection), limits));
}

LogCheckpoints::LogCheckpoints(SQLite::Database connection, LogCheckpointLimits limits)
    : connection_(std::move(connection)), limits_(limits), thread_([this] { run(); }) {}

LogCheckpoints::~LogCheckpoints() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  thread_.join();
}

void LogCheckpoints::attach(sqlite3* writer) { sqlite3_wal_hook(writer, &LogCheckpoints::on_commit, this); }

int LogCheckpoints::on_commit(void* self, sqlite3* writer, const char* schema, int frames) {
  auto& checkpoints = *static_cast<LogCheckpoints*>(self);
  const LogCheckpointLimits& limits = checkpoints.limits_;
  // Only one connection checkpoints at a time: at its limit the writer waits
  // for the thread's pass to end, then for the readers of the log, so that
  // its next transaction surely starts the log again; with a short tail it
  // leaves the thread's pass be.
  if (frames >= limits.writer) {
    std::lock_guard turn(checkpoints.turn_);
    (void)checkpoints.copy(writer, schema, SQLITE_CHECKPOINT_RESTART);
    return SQLITE_OK;
  }
  // A count the thread took of a log since started again only makes the tail look short.
  const bool short_tail = frames - checkpoints.copied_.load() <= limits.writer_tail;
  if (frames >= limits.restart && short_tail) {
    std::unique_lock turn(checkpoints.turn_, std::try_to_lock);
    if (turn) (void)checkpoints.copy(writer, schema, SQLITE_CHECKPOINT_PASSIVE);
    return SQLITE_OK;
  }
  if (frames < limits.background || checkpoints.requested_.load()) return SQLITE_OK;
  {
    std::lock_guard lock(checkpoints.mutex_);
    checkpoints.requested_ = true;
  }
  checkpoints.wanted_.notify_one();
  return SQLITE_OK;
}

std::optional<LogCheckpoints::Copied> LogCheckpoints::copy(sqlite3* connection, const char* schema, int mode) {
  Copied pass;
  if (sqlite3_wal_checkpoint_v2(connection, schema, mode, &pass.frames, &pass.copied) != SQLITE_OK) {
    return std::nullopt;
  }
  copied_ = pass.copied;
  return pass;
}

void LogCheckpoints::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wanted_.wait(lock, [this] { return requested_.load() || stopping_; });
    if (stopping_) return;
    // A commit during the pass asks for the next.
    requested_ = false;
    lock.unlock();
    catch_up();
    lock.lock();
  }
}

// The writer goes on appending meanwhile: each pass copies what came during
// the last, until one finds the whole log copied, after which the writer's
// next transaction starts the log again from its beginning.
void LogCheckpoints::catch_up() {
  int copied_before = -1;
  for (;;) {
    std::optional<Copied> pass;
    {
      std::lock_guard turn(turn_);
      pass = copy(connection_.getHandle(), "main", SQLITE_CHECKPOINT_PASSIVE);
    }
    if (!pass || pass->copied >= pass->frames || pass->copied <= copied_before) return;
    copied_before = pass->copied;
  }
}

Status Database::checkpoint_log_in_background(const LogCheckpointLimits& limits) {
  auto started = LogCheckpoints::start(db_.getFilename(), limits);
  if (!started.ok()) return Status::failure(started.error());
  checkpoints_ = std::move(started).value();
  checkpoints_->attach(db_.getHandle());
  return {};
}

}  // namespace quorvel::database
