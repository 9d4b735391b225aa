#include "database/batched_log_writes.hpp"

#include <errno.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include "support/db_files.hpp"

namespace quorvel::database::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
constexpr const char* kSum = "SELECT COALESCE(SUM(n), 0) FROM notes";

long long sum_of(SQLite::Database& db) { return db.execAndGet(kSum).getInt64(); }

// A connection through the layer on a new file with a table of notes, its log
// never copied into the file, so that the log holds everything written.
SQLite::Database batching_writer(const std::string& path) {
  SQLite::Database writer(path, kOpenFlags, 0, batched_log_writes_vfs());
  writer.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0");
  sqlite3_db_config(writer.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  writer.exec("CREATE TABLE notes (n INTEGER, text TEXT); CREATE INDEX notes_text ON notes(text)");
  return writer;
}

long long insert_rows(SQLite::Database& db, int from, int count) {
  SQLite::Statement insert(db, "INSERT INTO notes (n, text) VALUES (?1, ?2)");
  long long sum = 0;
  for (int n = from; n < from + count; ++n) {
    insert.bind(1, n);
    insert.bind(2, std::string(200, static_cast<char>('a' + n % 26)) + std::to_string(n * 7919 % 10007));
    insert.exec();
    insert.reset();
    sum += n;
  }
  return sum;
}

// The copy of the file and of its log, without the log's index: opening it
// rebuilds what is committed from the frames' headers and checksums alone.
long long recovered_sum(const std::string& path) {
  const std::string copy = fresh_db_path("-copy");
  fs::copy_file(path, copy);
  fs::copy_file(path + "-wal", copy + "-wal");
  SQLite::Database recovered(copy, SQLITE_OPEN_READONLY);
  EXPECT_EQ(recovered.execAndGet("PRAGMA integrity_check").getString(), "ok");
  return sum_of(recovered);
}

struct LogCase {
  const char* name;
  // Writes through the batching connection, and through others on the file
  // at `path`, telling `committed` the rows' sum after the commits it names;
  // returns the sum at the end.
  std::function<long long(SQLite::Database&, const std::string& path,
                          const std::function<void(long long)>& committed)>
      write;
};

void PrintTo(const LogCase& log_case, std::ostream* out) { *out << log_case.name; }

class BatchedLogWritesTest : public ::testing::TestWithParam<LogCase> {};

// A frame held back, written out of order or with a stale header shows to
// the reader on the plain layer as soon as the commit returns, and in the
// copy as the commits lost from it on.
TEST_P(BatchedLogWritesTest, EveryCommitIsOnFileAsSQLiteWroteIt) {
  const std::string path = fresh_db_path();
  long long expected = 0;
  {
    SQLite::Database writer = batching_writer(path);
    SQLite::Database reader(path, SQLITE_OPEN_READONLY);
    const auto committed = [&](long long sum) { EXPECT_EQ(sum_of(reader), sum); };
    expected = GetParam().write(writer, path, committed);
    committed(expected);
  }
  EXPECT_EQ(recovered_sum(path), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Transactions, BatchedLogWritesTest,
    ::testing::Values(
        LogCase{"OneRowACommit",
                [](SQLite::Database& db, const std::string&, const auto& committed) {
                  long long sum = 0;
                  for (int i = 0; i < 300; ++i) {
                    sum += insert_rows(db, i, 1);
                    committed(sum);
                  }
                  return sum;
                }},
        // Several hundred kilobytes in one commit: more than one write of the layer below.
        LogCase{"ALargeCommit",
                [](SQLite::Database& db, const std::string&, const auto&) {
                  SQLite::Transaction transaction(db);
                  const long long sum = insert_rows(db, 0, 5000);
                  transaction.commit();
                  return sum;
                }},
        // A page cache of a few pages spills frames before the commit, reads
        // them back, writes pages of them again and rewrites their checksums
        // when it commits.
        LogCase{"PagesSpilledAndWrittenAgain",
                [](SQLite::Database& db, const std::string&, const auto& committed) {
                  db.exec("PRAGMA cache_size = 4");
                  SQLite::Transaction transaction(db);
                  long long sum = insert_rows(db, 0, 2000);
                  db.exec("UPDATE notes SET n = n + 1, text = text || 'x'");
                  sum += 2000;
                  transaction.commit();
                  committed(sum);
                  return sum + insert_rows(db, 5000, 3);
                }},
        // The commit after a checkpoint writes the log from its start again.
        LogCase{"TheLogStartedOverAfterACheckpoint",
                [](SQLite::Database& db, const std::string&, const auto&) {
                  const long long sum = insert_rows(db, 0, 50);
                  db.exec("PRAGMA wal_checkpoint(PASSIVE)");
                  return sum + insert_rows(db, 100, 20);
                }},
        // Rows appended past a small page cache are spilled to the log and
        // never read again, and with the log emptied first the rollback reads
        // nothing from it either, so the frames are still held when the
        // transaction ends; the other connection then writes its frames where
        // they were.
        LogCase{"ARolledBackTransactionThenAnotherConnectionCommits",
                [](SQLite::Database& db, const std::string& path, const auto& committed) {
                  db.exec("CREATE TABLE bulk (x BLOB); PRAGMA cache_size = 4");
                  long long sum = insert_rows(db, 0, 10);
                  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
                  {
                    SQLite::Transaction abandoned(db);
                    db.exec("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1000) "
                            "INSERT INTO bulk SELECT randomblob(300) FROM c");
                  }
                  EXPECT_LT(fs::file_size(path + "-wal"), 4096u) << "the rolled back frames were written";
                  SQLite::Database other(path, SQLITE_OPEN_READWRITE);
                  sum += insert_rows(other, 3000, 50);
                  EXPECT_EQ(sum_of(db), sum);
                  sum += insert_rows(db, 4000, 5);
                  committed(sum);
                  return sum + insert_rows(other, 5000, 5);
                }},
        // Each commit changes one page, and follows the other connection's frames.
        LogCase{"CommitsBetweenAnotherConnectionsCommits",
                [](SQLite::Database& db, const std::string& path, const auto& committed) {
                  long long sum = insert_rows(db, 0, 1);
                  SQLite::Database other(path, SQLITE_OPEN_READWRITE);
                  for (int i = 0; i < 40; ++i) {
                    (i % 2 == 0 ? other : db).exec("UPDATE notes SET n = n + 1");
                    committed(++sum);
                  }
                  return sum;
                }}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// The default layer's writes of whole frames or more, which only the layer's
// held frames are, failing with a full disk while `fail` is set.
constexpr size_t kFrameBytes = 24 + 4096;
std::atomic<bool> fail{false};
sqlite3_syscall_ptr real_pwrite = nullptr;
ssize_t failing_pwrite(int fd, const void* data, size_t amount, off_t offset) {
  if (fail && amount >= kFrameBytes) {
    errno = ENOSPC;
    return -1;
  }
  return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(real_pwrite)(fd, data, amount, offset);
}

// A read of a spilled page writes the frames held before it; when that write
// fails under a statement that can be undone alone, SQLite undoes only the
// statement, and the transaction must not commit the frames that never
// reached the file.
TEST(BatchedLogWrites, AHeldWriteThatFailsOnAReadFailsTheCommit) {
  sqlite3_vfs* plain = sqlite3_vfs_find(nullptr);
  real_pwrite = plain->xGetSystemCall(plain, "pwrite64");
  ASSERT_NE(real_pwrite, nullptr);
  ASSERT_EQ(plain->xSetSystemCall(plain, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&failing_pwrite)), SQLITE_OK);
  const std::string path = fresh_db_path();
  long long before = 0;
  {
    SQLite::Database writer = batching_writer(path);
    before = insert_rows(writer, 0, 10);
    writer.exec("CREATE TABLE bulk (x BLOB); PRAGMA cache_size = 4");
    SQLite::Transaction transaction(writer);
    // Appended rows, spilled and never read back: their frames are held.
    writer.exec("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 500) "
                "INSERT INTO bulk SELECT randomblob(300) FROM c");
    fail = true;
    EXPECT_ANY_THROW(writer.exec("UPDATE bulk SET x = zeroblob(300) WHERE rowid <= 5"));
    fail = false;
    EXPECT_ANY_THROW(transaction.commit());
  }
  plain->xSetSystemCall(plain, "pwrite64", real_pwrite);
  EXPECT_EQ(recovered_sum(path), before);
}

}  // namespace
}  // namespace quorvel::database::testing
