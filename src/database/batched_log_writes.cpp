#include "database/batched_log_writes.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace quorvel::database {
namespace {

constexpr const char* kVfsName = "quorvel-batched-log";
// A frame's header: the page's number, then the database's size in pages
// when the frame ends a commit (zero otherwise), then salts and checksums.
constexpr int kFrameHeaderBytes = 24;
// A larger transaction (a clean-up, a batch) writes what it holds at this size.
constexpr std::size_t kMostHeldBytes = std::size_t{1} << 20;
// The default layer writes at most 128 KiB less a byte a call, and reports a
// longer write as a full disk.
constexpr std::size_t kMostBytesAWrite = std::size_t{1} << 16;

// Kept behind the default layer's own record of a log file. Only appending
// writes are held: a write elsewhere (a checksum rewritten, a page written
// again, the log started over) writes what is held first, then goes through.
struct HeldFrames {
  sqlite3_io_methods methods{};  // the default layer's, with the calls below in their place
  const sqlite3_io_methods* plain = nullptr;
  const char* database = nullptr;  // the connection's own copy of its database's name
  std::vector<unsigned char> bytes;
  sqlite3_int64 bytes_at = 0;
  sqlite3_int64 last_write_end = -1;
  bool commit_header_written = false;
  // Once the commit's last frame is written, whatever the commit writes next
  // (checksums rewritten, padding) goes straight through.
  bool committed = false;
  // A held write that failed where SQLite does not end the transaction (a
  // read) fails every later write of it, so that it cannot commit.
  int failure = SQLITE_OK;
};

// Kept behind the default layer's own record of a database file.
struct DatabaseFile {
  sqlite3_io_methods methods{};
  const sqlite3_io_methods* plain = nullptr;
  const char* name = nullptr;
};

sqlite3_vfs* g_plain = nullptr;
std::size_t g_record_offset = 0;

// Each connection's log by the name its database file was opened with: the
// pointer is the connection's own, so it tells connections of one file apart.
std::mutex g_logs_mutex;
std::unordered_map<const char*, HeldFrames*> g_logs;

template <class Record>
Record& record_of(sqlite3_file* file) {
  return *std::launder(reinterpret_cast<Record*>(reinterpret_cast<unsigned char*>(file) + g_record_offset));
}

HeldFrames& held(sqlite3_file* file) { return record_of<HeldFrames>(file); }

int write_held(sqlite3_file* file) {
  HeldFrames& frames = held(file);
  int rc = SQLITE_OK;
  for (std::size_t from = 0; from < frames.bytes.size() && rc == SQLITE_OK; from += kMostBytesAWrite) {
    const std::size_t amount = std::min(kMostBytesAWrite, frames.bytes.size() - from);
    rc = frames.plain->xWrite(file, frames.bytes.data() + from, static_cast<int>(amount),
                              frames.bytes_at + static_cast<sqlite3_int64>(from));
  }
  frames.bytes.clear();
  if (rc != SQLITE_OK) frames.failure = rc;
  return rc;
}

bool ends_a_commit(const void* header) {
  const auto* b = static_cast<const unsigned char*>(header);
  return (b[4] | b[5] | b[6] | b[7]) != 0;
}

int log_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  HeldFrames& frames = held(file);
  if (frames.failure != SQLITE_OK) return frames.failure;
  const bool appends = offset == frames.last_write_end && !frames.committed;
  // The page after a commit's last header completes the commit: it is on
  // file before SQLite publishes the commit to other connections.
  const bool completes_commit = frames.commit_header_written;
  frames.commit_header_written = amount == kFrameHeaderBytes && ends_a_commit(data);
  frames.last_write_end = offset + amount;
  if (!appends || frames.bytes.size() + static_cast<std::size_t>(amount) > kMostHeldBytes) {
    if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
  }
  if (!appends) return frames.plain->xWrite(file, data, amount, offset);
  try {
    if (frames.bytes.empty()) frames.bytes_at = offset;
    const auto* bytes = static_cast<const unsigned char*>(data);
    frames.bytes.insert(frames.bytes.end(), bytes, bytes + amount);
  } catch (const std::bad_alloc&) {
    frames.bytes.clear();
    return SQLITE_IOERR_NOMEM;
  }
  if (!completes_commit) return SQLITE_OK;
  frames.committed = true;
  return write_held(file);
}

int log_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
  return held(file).plain->xRead(file, data, amount, offset);
}

int log_sync(sqlite3_file* file, int flags) {
  if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
  return held(file).plain->xSync(file, flags);
}

int log_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
  held(file).last_write_end = -1;
  return held(file).plain->xTruncate(file, size);
}

int log_file_size(sqlite3_file* file, sqlite3_int64* size) {
  if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
  return held(file).plain->xFileSize(file, size);
}

int log_file_control(sqlite3_file* file, int op, void* arg) {
  if (const int rc = write_held(file); rc != SQLITE_OK) return rc;
  return held(file).plain->xFileControl(file, op, arg);
}

// Lets the record go and closes the file as the default layer opened it.
template <class Record>
int close_plain(sqlite3_file* file) {
  Record& record = record_of<Record>(file);
  const sqlite3_io_methods* plain = record.plain;
  record.~Record();
  file->pMethods = plain;
  return plain->xClose(file);
}

int log_close(sqlite3_file* file) {
  const int written = write_held(file);
  {
    std::lock_guard lock(g_logs_mutex);
    g_logs.erase(held(file).database);
  }
  const int closed = close_plain<HeldFrames>(file);
  return written != SQLITE_OK ? written : closed;
}

// A write transaction ends when its connection lets the log's write lock go.
// A commit's frames are on file by then, so what its log still holds are
// frames of a transaction rolled back: writing them later would overwrite
// frames another connection has written since.
int database_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  constexpr int kWriteLock = 0;
  DatabaseFile& database = record_of<DatabaseFile>(file);
  if ((flags & SQLITE_SHM_UNLOCK) != 0 && offset <= kWriteLock && kWriteLock < offset + count) {
    std::lock_guard lock(g_logs_mutex);
    if (const auto log = g_logs.find(database.name); log != g_logs.end()) {
      HeldFrames& frames = *log->second;
      frames.bytes.clear();
      frames.committed = false;
      frames.failure = SQLITE_OK;
    }
  }
  return database.plain->xShmLock(file, offset, count, flags);
}

int open_log(sqlite3_filename name, sqlite3_file* file) {
  auto* frames = new (&record_of<HeldFrames>(file)) HeldFrames;
  frames->plain = file->pMethods;
  frames->database = sqlite3_filename_database(name);
  try {
    std::lock_guard lock(g_logs_mutex);
    g_logs[frames->database] = frames;
  } catch (const std::bad_alloc&) {
    frames->~HeldFrames();
    file->pMethods->xClose(file);
    file->pMethods = nullptr;
    return SQLITE_NOMEM;
  }
  frames->methods = *file->pMethods;
  frames->methods.xClose = log_close;
  frames->methods.xRead = log_read;
  frames->methods.xWrite = log_write;
  frames->methods.xTruncate = log_truncate;
  frames->methods.xSync = log_sync;
  frames->methods.xFileSize = log_file_size;
  frames->methods.xFileControl = log_file_control;
  file->pMethods = &frames->methods;
  return SQLITE_OK;
}

void open_database(sqlite3_filename name, sqlite3_file* file) {
  auto* database = new (&record_of<DatabaseFile>(file)) DatabaseFile;
  database->plain = file->pMethods;
  database->name = name;
  database->methods = *file->pMethods;
  database->methods.xClose = close_plain<DatabaseFile>;
  database->methods.xShmLock = database_shm_lock;
  file->pMethods = &database->methods;
}

int open_file(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  const int rc = g_plain->xOpen(g_plain, name, file, flags, out_flags);
  if (rc != SQLITE_OK || file->pMethods == nullptr || name == nullptr) return rc;
  if ((flags & SQLITE_OPEN_WAL) != 0) return open_log(name, file);
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0 && file->pMethods->iVersion >= 2) {
    open_database(name, file);
  }
  return SQLITE_OK;
}

}  // namespace

const char* batched_log_writes_vfs() {
  static sqlite3_vfs vfs;
  static bool registered = false;
  static std::once_flag once;
  std::call_once(once, [] {
    g_plain = sqlite3_vfs_find(nullptr);
    if (g_plain == nullptr) return;
    const std::size_t align = std::max(alignof(HeldFrames), alignof(DatabaseFile));
    g_record_offset = (static_cast<std::size_t>(g_plain->szOsFile) + align - 1) / align * align;
    // The default layer's other calls read only its own data, kept as it is.
    vfs = *g_plain;
    vfs.pNext = nullptr;
    vfs.zName = kVfsName;
    vfs.szOsFile = static_cast<int>(g_record_offset + std::max(sizeof(HeldFrames), sizeof(DatabaseFile)));
    vfs.xOpen = open_file;
    registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  });
  return registered ? kVfsName : "";
}

}  // namespace quorvel::database
