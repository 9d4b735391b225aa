#include "pool_fixture.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "support/db_files.hpp"

namespace quorvel::backtesting::testing {

void PoolTest::SetUp() {
  path_ = database::testing::fresh_db_path();
  auto created = database::DatabasePool::create(path_);
  ASSERT_TRUE(created.ok()) << created.error();
  pool_.emplace(std::move(created).value());
  database::set_database_pool(*pool_);
  events::set_event_emitter(events_);
}

void PoolTest::TearDown() {
  events::set_event_emitter(nullptr);
  database::clear_database_pool();
}

void PoolTest::add_row(const std::string& signature, const std::string& mint, const std::string& tx_type,
                       double price, std::int64_t timestamp, std::optional<double> score,
                       std::optional<std::int64_t> block) {
  SQLite::Database db = database::testing::raw_connection(path_);
  db.setBusyTimeout(5000);
  SQLite::Statement insert(db,
                           "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
                           "sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, "
                           "pool, timestamp, comprehensive_score, block) "
                           "VALUES (?1, ?2, 'wallet', ?3, 1000, 0.5, 1000000000, 30, ?4, 31, 'pump', ?5, ?6, ?7)");
  insert.bind(1, signature);
  insert.bind(2, mint);
  insert.bind(3, tx_type);
  insert.bind(4, price);
  insert.bind(5, static_cast<std::int64_t>(timestamp));
  if (score) insert.bind(6, *score);
  if (block) insert.bind(7, static_cast<std::int64_t>(*block));
  insert.exec();
}

void PoolTest::run_sql(const std::string& statements) {
  SQLite::Database db = database::testing::raw_connection(path_);
  db.setBusyTimeout(5000);
  db.exec(statements);
}

}  // namespace quorvel::backtesting::testing
