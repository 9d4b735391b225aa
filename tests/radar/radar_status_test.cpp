/*
 * Calls the radar's status and acknowledgement commands through a dispatcher and compares their
 * JSON answers. The status is read without a database pool and again with one; the pool is
 * process-wide, so the fixture clears it before and after each test. A manual wall clock makes the
 * timestamp exact.
 */
#include "radar/radar_status.hpp"

#include <gtest/gtest.h>

#include "commands/radar_commands.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/command_call.hpp"
#include "support/db_files.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::radar {
namespace {

using nlohmann::json;

constexpr std::int64_t kNow = 1'767'225'600'000;

class RadarStatus : public ::testing::Test {
 protected:
  RadarStatus() { add_radar_commands(dispatcher_); }
  void SetUp() override { database::clear_database_pool(); }
  void TearDown() override { database::clear_database_pool(); }

  json call(const std::string& command, json args = json::object()) {
    return quorvel::testing::call_command(dispatcher_, command, std::move(args));
  }

  // Declared first so that the time is already fixed when the runtime and the dispatcher are
  // built, and stays so until both are gone.
  runtime::ManualWallClock wall_{kNow};
  runtime::ScopedRuntime runtime_;
  commands::Dispatcher dispatcher_{commands::spawn_on_runtime};
};

TEST_F(RadarStatus, ReportsTheCacheAndTheDatabaseBeforeAndAfterThePool) {
  // A missing pool does not make the command fail: the answer is still ok and carries the error
  // inside its database part.
  const json before = call("get_radar_system_status").at("ok");
  EXPECT_EQ(before.at("database"), json({{"connected", false}, {"error", "Database pool not available"}}));
  EXPECT_EQ(before.at("system"), json({{"cache_type", "sharded_ttl_cache"},
                                       {"lock_free", true},
                                       {"memory_optimized", true},
                                       {"version", "sharded_ttl_cache"}}));
  EXPECT_EQ(before.at("cache").at("cache_type"), "sharded_ttl_cache");
  for (const char* zero : {"hit_count", "miss_count", "eviction_count"}) EXPECT_EQ(before.at("cache").at(zero), 0);
  EXPECT_EQ(before.at("timestamp"), kNow);

  const std::string path = database::testing::fresh_db_path();
  auto pool = database::DatabasePool::create(path);
  ASSERT_TRUE(pool.ok()) << pool.error();
  {
    auto db = database::testing::raw_connection(path);
    // T1 is set to closed, while T2 keeps the helper's default status, which counts as open. That
    // gives a total of 2, one open and one closed.
    db.exec(quorvel::testing::insert_trade_sql("T1", {{"status", "'closed'"}, {"pnl", "0.5"}}));
    db.exec(quorvel::testing::insert_trade_sql("T2", {{"pnl", "-0.25"}}));
  }
  database::set_database_pool(*pool);
  const json after = call("get_radar_system_status").at("ok");
  EXPECT_EQ(after.at("database").at("connected"), true);
  const json& stats = after.at("database").at("stats");
  EXPECT_EQ(stats.at("total"), 2);
  EXPECT_EQ(stats.at("openCount"), 1);
  EXPECT_EQ(stats.at("closedCount"), 1);
  EXPECT_EQ(stats.begin().key(), "closedCount") << "keys ascending";
}

TEST_F(RadarStatus, TheRadarAcknowledgementsAnswerNullWhateverTheyAreSent) {
  for (const char* command : {"emit_radar_data", "initialize_radar"}) {
    // Arguments with an unknown key are accepted like empty ones, and both answer ok with null.
    for (const json& args : {json::object(), json({{"anything", 1}})}) {
      EXPECT_EQ(call(command, args), json({{"ok", nullptr}})) << command;
    }
  }
}

}  // namespace
}  // namespace quorvel::radar
