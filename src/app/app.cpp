#include "app/app.hpp"

#include <string>
#include <utility>

#include "app/loading_progress.hpp"
#include "database/database.hpp"
#include "runtime/blocking.hpp"

namespace quorvel::app {
runtime::Task<Result<App>> App::create() {
  App app;
  app.config = co_await runtime::spawn_blocking([] { return modules::AppConfig::load(); });

  report_loading_step("Creating database pool...");

  // Named first: g++ 12 mishandles a capturing lambda temporary inside a co_await.
  auto open_direct = [path = app.config.database_path] { return database::Database::open(path); };
  Result<database::Database> direct = co_await runtime::spawn_blocking(std::move(open_direct));
  if (!direct.ok()) co_return Result<App>::failure(direct.error());
  app.database = std::make_shared<runtime::AsyncMutex<database::Database>>(std::move(direct).value());

  report_loading_step("Initializing trading client...");
  app.real_trading = std::make_shared<runtime::AsyncRwLock<bool>>(app.config.default_trading_mode == "real");

  report_loading_step("Setting up WebSocket connections...");
  co_return std::move(app);
}

}  // namespace quorvel::app
