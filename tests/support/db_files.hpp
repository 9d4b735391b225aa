#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "database/database.hpp"
#include "database/pool/database_pool.hpp"

namespace quorvel::database::testing {

// A path in the test program's data folder, unique to the running test.
std::string fresh_db_path(const std::string& suffix = "");

// A pool on a new file at `path` (a fresh one when empty); none, with the
// reason as a test failure, when it cannot be created.
std::shared_ptr<const DatabasePool> fresh_shared_pool(std::string path = "");

// A pool whose two workers are gone: every operation finds its channel
// closed.
DatabasePool pool_without_workers();

// A worker that takes every operation off `rx` and drops it unanswered; it
// ends once the channel's last sender has gone.
std::thread drop_operations(DatabasePool::Channel::Receiver rx);

// A second, plain connection on the file, for setting up and inspecting.
SQLite::Database raw_connection(const std::string& path);

// Runs statements on a second connection while the pool's workers write on
// theirs, waiting up to 10 s for their locks.
void exec_beside_pool(const std::string& path, const std::string& statements);

// Column declarations in file order, as "name TYPE [PRIMARY KEY] [NOT NULL] [DEFAULT x]".
std::vector<std::string> column_declarations(SQLite::Database& db, const std::string& table);
std::vector<std::string> column_names(SQLite::Database& db, const std::string& table);
// Tables, or indexes with their table and columns ("idx ON table(a, b)"), sorted by name.
std::vector<std::string> table_names(SQLite::Database& db);
std::vector<std::string> index_descriptions(SQLite::Database& db);

// Every row of every table as quoted text, for before/after comparisons.
std::vector<std::string> all_rows(SQLite::Database& db);

// One value of a one-row query, as SQLite's quote() text.
std::string quoted(SQLite::Database& db, const std::string& select);

// A test on a newly opened file of its own.
class FreshDatabase : public ::testing::Test {
 protected:
  void SetUp() override { open_fresh(""); }

  // A new file, for each case of a table.
  void open_fresh(const std::string& suffix);
  // Runs statements on the file through a second connection.
  void run(const std::string& statements);
  // quote() of a one-value query.
  std::string value(const std::string& select);

  std::string path_;
  std::optional<Database> db_;
};

}  // namespace quorvel::database::testing
