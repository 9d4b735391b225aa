#include "support/db_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "support/operation_channels.hpp"

namespace quorvel::database::testing {

std::shared_ptr<const DatabasePool> fresh_shared_pool(std::string path) {
  if (path.empty()) path = fresh_db_path();
  runtime::Result<DatabasePool> created = DatabasePool::create(path);
  if (!created.ok()) {
    ADD_FAILURE() << created.error();
    return nullptr;
  }
  return std::make_shared<const DatabasePool>(std::move(created).value());
}

DatabasePool pool_without_workers() { return DatabasePool(closed_sender(), closed_sender()); }

std::thread drop_operations(DatabasePool::Channel::Receiver rx) {
  return std::thread([rx = std::move(rx)]() mutable {
    while (rx.recv_blocking()) {
    }
  });
}

std::string fresh_db_path(const std::string& suffix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix + ".db";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  auto path = std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) / name;
  std::filesystem::remove(path);
  return path.string();
}

SQLite::Database raw_connection(const std::string& path) {
  return SQLite::Database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

void exec_beside_pool(const std::string& path, const std::string& statements) {
  auto db = raw_connection(path);
  db.setBusyTimeout(10'000);
  db.exec(statements);
}

std::vector<std::string> column_declarations(SQLite::Database& db, const std::string& table) {
  std::vector<std::string> out;
  SQLite::Statement q(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid");
  q.bind(1, table);
  while (q.executeStep()) {
    std::string d = q.getColumn(0).getString() + " " + q.getColumn(1).getString();
    if (q.getColumn(4).getInt() != 0) d += " PRIMARY KEY";
    if (q.getColumn(2).getInt() != 0) d += " NOT NULL";
    if (!q.getColumn(3).isNull()) d += " DEFAULT " + q.getColumn(3).getString();
    out.push_back(d);
  }
  return out;
}

std::vector<std::string> column_names(SQLite::Database& db, const std::string& table) {
  std::vector<std::string> out;
  SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  q.bind(1, table);
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  return out;
}

std::vector<std::string> table_names(SQLite::Database& db) {
  std::vector<std::string> out;
  SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  return out;
}

std::vector<std::string> index_descriptions(SQLite::Database& db) {
  std::vector<std::string> out;
  SQLite::Statement q(db,
                      "SELECT m.name, m.tbl_name, group_concat(i.name, ', ') FROM sqlite_master m, "
                      "pragma_index_info(m.name) i WHERE m.type = 'index' AND m.sql IS NOT NULL "
                      "GROUP BY m.name ORDER BY m.name");
  while (q.executeStep()) {
    out.push_back(q.getColumn(0).getString() + " ON " + q.getColumn(1).getString() + "(" +
                  q.getColumn(2).getString() + ")");
  }
  return out;
}

std::vector<std::string> all_rows(SQLite::Database& db) {
  std::vector<std::string> out;
  for (const auto& table : table_names(db)) {
    const auto names = column_names(db, table);
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      select += (i ? " || '|' || quote(\"" : "quote(\"") + names[i] + "\")";
    }
    select += " FROM \"" + table + "\" ORDER BY 1";
    SQLite::Statement q(db, select);
    while (q.executeStep()) out.push_back(table + ": " + q.getColumn(0).getString());
  }
  return out;
}

std::string quoted(SQLite::Database& db, const std::string& select) {
  SQLite::Statement q(db, "SELECT quote((" + select + "))");
  q.executeStep();
  return q.getColumn(0).getString();
}

void FreshDatabase::open_fresh(const std::string& suffix) {
  db_.reset();
  path_ = fresh_db_path(suffix);
  auto opened = Database::open(path_);
  ASSERT_TRUE(opened.ok()) << opened.error();
  db_.emplace(std::move(*opened));
}

void FreshDatabase::run(const std::string& statements) { raw_connection(path_).exec(statements); }

std::string FreshDatabase::value(const std::string& select) {
  auto raw = raw_connection(path_);
  return quoted(raw, select);
}

}  // namespace quorvel::database::testing
