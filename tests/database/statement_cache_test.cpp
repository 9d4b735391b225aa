/*
 * Runs StatementCache against a one-column table and checks that a statement whose lease has ended
 * is ready for reuse, whether its last step succeeded or threw.
 */
#include "database/statement_cache.hpp"

#include <gtest/gtest.h>

#include "support/db_files.hpp"

namespace quorvel::database {
namespace {

class StatementCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.exec("CREATE TABLE t (v INTEGER UNIQUE)"); }

  SQLite::Database db_{testing::fresh_db_path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
  StatementCache cache_;
};

TEST_F(StatementCacheTest, AStatementIsPreparedOnceAndComesBackResetAndUnbound) {
  const SQLite::Statement* first = nullptr;
  {
    // When this lease ends, a row is pending and ?1 is bound, so reset and unbinding both have
    // something to undo.
    auto lease = cache_.prepare(db_, "SELECT ?1");
    lease->bind(1, 5);
    ASSERT_TRUE(lease->executeStep());
    first = &*lease;
  }
  auto again = cache_.prepare(db_, "SELECT ?1");
  EXPECT_EQ(&*again, first);
  ASSERT_TRUE(again->executeStep());
  EXPECT_TRUE(again->getColumn(0).isNull());
}

TEST_F(StatementCacheTest, AStatementInUseIsNotHandedOutAgain) {
  auto outer = cache_.prepare(db_, "SELECT v FROM t");
  // outer is still alive, and a shared statement would let one user reset the other's rows.
  auto inner = cache_.prepare(db_, "SELECT v FROM t");
  EXPECT_NE(&*outer, &*inner);
}

TEST_F(StatementCacheTest, AFailedStepLeavesTheStatementUsable) {
  const auto insert = [&](int v) {
    auto lease = cache_.prepare(db_, "INSERT INTO t (v) VALUES (?1)");
    lease->bind(1, v);
    lease->exec();
  };
  insert(1);
  // The UNIQUE column makes the second 1 throw, so the lease ends during unwinding.
  EXPECT_THROW(insert(1), SQLite::Exception);
  insert(2);
  EXPECT_EQ(db_.execAndGet("SELECT group_concat(v) FROM t").getString(), "1,2");
}

}  // namespace
}  // namespace quorvel::database
