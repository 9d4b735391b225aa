/*
 * Each test sends SQL through execute_custom_query with bound values and an access mode, then
 * checks the JSON rows or the error text that comes back. The fixture's helpers put rows in
 * directly with add_trade or run and look at the stored result with value, so a check of what a
 * statement changed doesn't depend on the method under test. The cases cover how columns become
 * JSON, how text that is not UTF-8 is repaired, how parameters bind, and which statements are
 * refused before they can change anything.
 */
#include <gmock/gmock.h>

#include "database/database.hpp"
#include "token_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using json = nlohmann::json;

using CustomQuery = TokenDataTest;

TEST_F(CustomQuery, RowsAreObjectsWithSortedKeysAndValuesByStorageClass) {
  // The keys come out in byte order, so "B" precedes "a" whatever the column order. A blob has no
  // JSON form and answers null, and 9e999 overflows to infinity, which is written as null too.
  auto rows = db_->execute_custom_query("SELECT 1 AS b, 2.5 AS a, NULL AS c, x'00' AS d, 'é' AS B, 9e999 AS e", {},
                                        QueryAccess::ReadOnly);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().dump(), R"({"B":"é","a":2.5,"b":1,"c":null,"d":null,"e":null})");
  EXPECT_TRUE(rows->front()["b"].is_number_integer());

  // A JSON object holds one value per key, so of two columns with the same name the later one
  // wins.
  auto twice = db_->execute_custom_query("SELECT 1 AS x, 'later' AS x", {}, QueryAccess::ReadOnly);
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->front().dump(), R"({"x":"later"})");
}

TEST_F(CustomQuery, ColumnNamesThatAreNotUtf8StillKeyTheRow) {
  // Before, such a name made the row an object that could not be written.
  auto rows = db_->execute_custom_query("SELECT 1 AS \"a\xff\", 2 AS ok", {}, QueryAccess::ReadOnly);
  ASSERT_TRUE(rows.ok()) << rows.error();
  // The call to dump is part of the check: by default nlohmann::json throws when it writes a
  // string that is not valid UTF-8.
  EXPECT_EQ(rows->front().dump(), "{\"a\uFFFD\":1,\"ok\":2}");
}

TEST_F(CustomQuery, TextThatIsNotUtf8GetsReplacementCharacters) {
  struct Case {
    const char* blob_hex;
    const char* text;
  };
  // One replacement character stands for the longest run that could still begin a valid sequence.
  // In e28241 the bytes E2 82 are such a beginning and give one, then 'A' follows. In eda080 the
  // byte A0 may not follow ED, so the three bytes give three.
  const Case cases[] = {
      {"61ff62", "a\uFFFDb"},
      {"e282ac", "\u20AC"},
      {"e282", "\uFFFD"},                    // cut short at the end
      {"e28241", "\uFFFDA"},                 // cut short by an ASCII byte
      {"c0af", "\uFFFD\uFFFD"},              // overlong
      {"eda080", "\uFFFD\uFFFD\uFFFD"},      // surrogate
      {"f4908080", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"f09f9880", "\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blob_hex);
    // The cast from a blob stores the bytes as text unchanged. The DELETE leaves one row, so
    // front() below is this case's row.
    run(std::string("DELETE FROM tokens_metadata; INSERT INTO tokens_metadata (mint, uri, fetched_at, name) "
                    "VALUES ('m', 'u', 1, CAST(x'") +
        c.blob_hex + "' AS TEXT))");
    auto rows = db_->execute_custom_query("SELECT name FROM tokens_metadata", {}, QueryAccess::ReadOnly);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows->front()["name"].get<std::string>(), c.text);
  }
}

TEST_F(CustomQuery, ParametersAreBoundInOrder) {
  add_trade(trade_of("s1", "MintA", "buy", 1.0, 1.0, 100));
  add_trade(trade_of("s2", "MintA", "sell", 2.0, 1.0, 200));
  add_trade(trade_of("s3", "MintB", "buy", 3.0, 1.0, 300));
  auto rows = db_->execute_custom_query(
      "SELECT signature, price FROM raw_transactions WHERE mint = ?1 AND timestamp >= ?2 ORDER BY timestamp",
      {std::string("MintA"), std::int64_t{150}}, QueryAccess::ReadOnly);
  ASSERT_TRUE(rows.ok()) << rows.error();
  // s1 fails the time bound (100 < 150) and s3 has another mint, so swapped or shifted parameters
  // would not leave just s2.
  EXPECT_THAT(*rows, ElementsAre(json{{"price", 2.0}, {"signature", "s2"}}));

  auto typed = db_->execute_custom_query("SELECT typeof(?1) AS a, typeof(?2) AS b, typeof(?3) AS c, typeof(?4) AS d",
                                         {nullptr, std::int64_t{1}, 1.5, std::string("x")}, QueryAccess::ReadOnly);
  ASSERT_TRUE(typed.ok());
  EXPECT_EQ(typed->front().dump(), R"({"a":"null","b":"integer","c":"real","d":"text"})");

  // Text that looks like SQL stays a value.
  auto quoted = db_->execute_custom_query("SELECT COUNT(*) AS n FROM raw_transactions WHERE mint = ?1",
                                          {std::string("x' OR '1'='1")}, QueryAccess::ReadOnly);
  ASSERT_TRUE(quoted.ok());
  // Spliced into the SQL, the text would make the condition true for all three trades and the
  // count 3.
  EXPECT_EQ(quoted->front()["n"], 0);
}

TEST_F(CustomQuery, RefusedStatementsRunNothing) {
  add_trade(trade_of("s1", "MintA", "buy", 1.0, 1.0, 100));
  struct Case {
    ConstantSql sql;
    std::vector<SqlValue> parameters;
    QueryAccess access;
    const char* error;
  };
  // SQLite counts parameters by the highest number used, so "SELECT ?2" takes two. The cases with
  // trailing text ask for ReadWrite, so their refusal can't come from the ban on writing.
  const Case cases[] = {
      {"SELECT * FROM raw_transactions WHERE mint = ?1", {}, QueryAccess::ReadOnly, "takes 1 parameters, 0 given"},
      {"SELECT ?2", {std::int64_t{1}}, QueryAccess::ReadOnly, "takes 2 parameters, 1 given"},
      {"SELECT 1", {std::int64_t{1}}, QueryAccess::ReadWrite, "takes 0 parameters, 1 given"},
      {"SELECT 1; DELETE FROM raw_transactions", {}, QueryAccess::ReadWrite, "text after its first statement"},
      {"SELECT 1; garbage", {}, QueryAccess::ReadWrite, "text after its first statement"},
      {"DELETE FROM raw_transactions", {}, QueryAccess::ReadOnly, "must not write"},
      {"UPDATE raw_transactions SET price = 0", {}, QueryAccess::ReadOnly, "must not write"},
      {"   ", {}, QueryAccess::ReadWrite, "no statement"},
      {"SELECT * FROM nowhere", {}, QueryAccess::ReadOnly, "no such table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql.text());
    auto rows = db_->execute_custom_query(c.sql, c.parameters, c.access);
    ASSERT_FALSE(rows.ok());
    EXPECT_THAT(rows.error(), HasSubstr(c.error));
  }
  // One row at its first price shows that neither the DELETE nor the UPDATE above took effect.
  EXPECT_EQ(value("SELECT COUNT(*) || ' ' || price FROM raw_transactions"), "'1 1.0'");
}

TEST_F(CustomQuery, AWriteOnTheWriteConnectionAnswersNoRowsAndStays) {
  add_trade(trade_of("s1", "MintA", "buy", 1.0, 1.0, 100));
  // A closing semicolon, blanks and comments do not count as text after the first statement.
  const ConstantSql trailing[] = {"SELECT 1;", "SELECT 1 ; -- the end", "SELECT 1 /* and */  "};
  for (const ConstantSql& sql : trailing) {
    auto rows = db_->execute_custom_query(sql, {}, QueryAccess::ReadOnly);
    ASSERT_TRUE(rows.ok()) << sql.text() << ": " << rows.error();
    EXPECT_EQ(rows->size(), 1u);
  }
  auto updated =
      db_->execute_custom_query("UPDATE raw_transactions SET price = ?1 WHERE signature = ?2",
                                {2.5, std::string("s1")}, QueryAccess::ReadWrite);
  ASSERT_TRUE(updated.ok()) << updated.error();
  // A statement that yields no rows succeeds with an empty list, not an error.
  EXPECT_THAT(*updated, IsEmpty());
  EXPECT_EQ(value("SELECT price FROM raw_transactions"), "2.5");
}

}  // namespace
}  // namespace quorvel::database
