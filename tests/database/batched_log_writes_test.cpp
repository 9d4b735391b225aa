#include "database/batched_log_writes.hpp"

#include <sqlite3.h>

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

struct LogCase {
  const char* name;
  // Writes through the batching connection, and through others on the file
  // at `path`; returns the rows' expected sum.
  std::function<long long(SQLite::Database&, const std::string& path)> write;
};

void PrintTo(const LogCase& log_case, std::ostream* out) { *out << log_case.name; }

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

class BatchedLogWritesTest : public ::testing::TestWithParam<LogCase> {};

// The log is left as the writer wrote it (no checkpoint, none on close) and
// copied without its index: opening the copy rebuilds what is committed from
// the frames' headers and checksums alone, so a frame held back, written out
// of order or with a stale header loses the commits from it on. A reader on
// the plain layer checks each commit as soon as it returns.
TEST_P(BatchedLogWritesTest, EveryCommitIsOnFileAsSQLiteWroteIt) {
  const std::string path = fresh_db_path();
  long long expected = 0;
  {
    SQLite::Database writer(path, kOpenFlags, 0, batched_log_writes_vfs());
    writer.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0");
    sqlite3_db_config(writer.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    writer.exec("CREATE TABLE notes (n INTEGER, text TEXT); CREATE INDEX notes_text ON notes(text)");
    SQLite::Database reader(path, SQLITE_OPEN_READONLY);
    expected = GetParam().write(writer, path);
    EXPECT_EQ(reader.execAndGet("SELECT COALESCE(SUM(n), 0) FROM notes").getInt64(), expected);
  }
  const std::string copy = fresh_db_path("-copy");
  fs::copy_file(path, copy);
  fs::copy_file(path + "-wal", copy + "-wal");
  SQLite::Database recovered(copy, SQLITE_OPEN_READONLY);
  EXPECT_EQ(recovered.execAndGet("SELECT COALESCE(SUM(n), 0) FROM notes").getInt64(), expected);
  EXPECT_EQ(recovered.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Transactions, BatchedLogWritesTest,
    ::testing::Values(
        LogCase{"OneRowACommit",
                [](SQLite::Database& db, const std::string&) {
                  long long sum = 0;
                  for (int i = 0; i < 300; ++i) sum += insert_rows(db, i, 1);
                  return sum;
                }},
        // Several hundred kilobytes in one commit: more than one write of the layer below.
        LogCase{"ALargeCommit",
                [](SQLite::Database& db, const std::string&) {
                  SQLite::Transaction transaction(db);
                  const long long sum = insert_rows(db, 0, 5000);
                  transaction.commit();
                  return sum;
                }},
        // A page cache of a few pages spills frames before the commit, writes
        // pages of them again and rewrites their checksums when it commits.
        LogCase{"PagesSpilledAndWrittenAgain",
                [](SQLite::Database& db, const std::string&) {
                  db.exec("PRAGMA cache_size = 4");
                  SQLite::Transaction transaction(db);
                  long long sum = insert_rows(db, 0, 2000);
                  db.exec("UPDATE notes SET n = n + 1, text = text || 'x'");
                  sum += 2000;
                  transaction.commit();
                  return sum + insert_rows(db, 5000, 3);
                }},
        // The commit after a checkpoint writes the log from its start again.
        LogCase{"TheLogStartedOverAfterACheckpoint",
                [](SQLite::Database& db, const std::string&) {
                  const long long sum = insert_rows(db, 0, 50);
                  db.exec("PRAGMA wal_checkpoint(PASSIVE)");
                  return sum + insert_rows(db, 100, 20);
                }},
        LogCase{"ARolledBackTransactionThenCommits",
                [](SQLite::Database& db, const std::string&) {
                  db.exec("PRAGMA cache_size = 4");
                  long long sum = insert_rows(db, 0, 10);
                  {
                    SQLite::Transaction abandoned(db);
                    insert_rows(db, 100, 2000);
                  }
                  for (int i = 0; i < 5; ++i) sum += insert_rows(db, 200 + i, 1);
                  return sum;
                }},
        // Rows appended past a small page cache are spilled to the log and
        // never read again, and with the log emptied first the rollback reads
        // nothing from it either, so the frames are still held when the
        // transaction ends; the other connection then writes its frames where
        // they were.
        LogCase{"ARolledBackTransactionThenAnotherConnectionCommits",
                [](SQLite::Database& db, const std::string& path) {
                  db.exec("CREATE TABLE bulk (x BLOB); PRAGMA cache_size = 4");
                  long long sum = insert_rows(db, 0, 10);
                  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
                  {
                    SQLite::Transaction abandoned(db);
                    db.exec("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1000) "
                            "INSERT INTO bulk SELECT randomblob(300) FROM c");
                  }
                  SQLite::Database other(path, SQLITE_OPEN_READWRITE);
                  sum += insert_rows(other, 3000, 50);
                  EXPECT_EQ(db.execAndGet("SELECT COALESCE(SUM(n), 0) FROM notes").getInt64(), sum);
                  sum += insert_rows(db, 4000, 5);
                  return sum + insert_rows(other, 5000, 5);
                }},
        // Each commit changes one page, and follows the other connection's frames.
        LogCase{"CommitsBetweenAnotherConnectionsCommits",
                [](SQLite::Database& db, const std::string& path) {
                  long long sum = insert_rows(db, 0, 1);
                  SQLite::Database other(path, SQLITE_OPEN_READWRITE);
                  for (int i = 0; i < 40; ++i) {
                    (i % 2 == 0 ? other : db).exec("UPDATE notes SET n = n + 1");
                    ++sum;
                  }
                  return sum;
                }}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::database::testing
