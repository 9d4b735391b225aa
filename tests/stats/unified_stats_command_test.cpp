/*
 * Sends the stats command through a dispatcher twice, first with no global app and then with one
 * whose pool sits on a fresh database, and checks both text answers. With no trades stored the
 * counts are zero and the best and worst trade are null.
 */
#include "stats/unified_stats_command.hpp"

#include <gmock/gmock.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "commands/handler_frame.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/runtime.hpp"
#include "support/command_call.hpp"
#include "support/db_files.hpp"

namespace quorvel::stats {
namespace {

TEST(UnifiedStatsCommand, AnswersTheTextEncodingOnceTheAppHasItsPool) {
  runtime::ScopedRuntime runtime;
  commands::Dispatcher dispatcher{commands::spawn_on_runtime};
  dispatcher.add("get_unified_stats", commands::command(get_unified_stats));

  // The app slot is global, so an app left there by an earlier test would turn the expected error
  // into an answer.
  app_access::clear_global_app();
  EXPECT_EQ(quorvel::testing::answer_text(dispatcher, "get_unified_stats"), "err: Database not available");

  auto pool = database::DatabasePool::create(database::testing::fresh_db_path());
  ASSERT_TRUE(pool.ok()) << pool.error();
  app::App published;
  published.db_pool = std::make_shared<database::DatabasePool>(pool.value());
  app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(published)));
  ::testing::internal::CaptureStdout();
  const std::string answer = quorvel::testing::answer_text(dispatcher, "get_unified_stats");
  (void)::testing::internal::GetCapturedStdout();
  // Emptied again so that later tests do not find this pool.
  app_access::clear_global_app();
  EXPECT_THAT(answer, ::testing::StartsWith(R"({"total_trades":0,"open_trades":0,)"));
  EXPECT_THAT(answer, ::testing::HasSubstr(R"("best_trade":null,"worst_trade":null,"calculated_at":)"));
}

}  // namespace
}  // namespace quorvel::stats
