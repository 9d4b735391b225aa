// The bytes SQLite writes into the write-ahead logs of the files a benchmark
// opens: a file system over the default one, made the default, that counts
// every write to a log. The log file is reused from its start once it
// restarts, so its size says nothing of what went through it.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace quorvel::bench {

class LogBytes {
 public:
  // Counts for the files opened from now on, for the rest of the process.
  static void start() {
    static std::once_flag once;
    std::call_once(once, [] {
      base_ = sqlite3_vfs_find(nullptr);
      vfs_ = *base_;
      vfs_.zName = "counted-log-bytes";
      vfs_.xOpen = &LogBytes::open;
      sqlite3_vfs_register(&vfs_, 1);
    });
  }
  static std::uint64_t written() { return written_.load(); }

 private:
  static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    const int opened = base_->xOpen(base_, name, file, flags, out_flags);
    if (opened != SQLITE_OK || file->pMethods == nullptr || (flags & SQLITE_OPEN_WAL) == 0) return opened;
    std::lock_guard lock(mutex_);
    if (original_ == nullptr) {
      original_ = file->pMethods;
      counted_ = *original_;
      counted_.xWrite = &LogBytes::write;
    }
    if (file->pMethods == original_) file->pMethods = &counted_;
    return opened;
  }
  static int write(sqlite3_file* file, const void* data, int bytes, sqlite3_int64 offset) {
    written_ += static_cast<std::uint64_t>(bytes);
    return original_->xWrite(file, data, bytes, offset);
  }

  static inline sqlite3_vfs* base_ = nullptr;
  static inline sqlite3_vfs vfs_{};
  static inline std::mutex mutex_;
  static inline const sqlite3_io_methods* original_ = nullptr;
  static inline sqlite3_io_methods counted_{};
  static inline std::atomic<std::uint64_t> written_{0};
};

}  // namespace quorvel::bench
