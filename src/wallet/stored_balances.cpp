/*
 * Reads and writes starting balances through the shared database pool and puts a prefix naming the
 * failed step on the pool's errors. Each operation awaits the pool first and holds its own shared
 * pointer to it, so the pool outlives the awaits that follow. The two functions that take a mode
 * pick the config row here and turn the number into text and back, while the others hand over to
 * the pool's own balance calls. initialize_real_balance_from_wallet joins both ways: the pool
 * fetches the figure, then store_initial_balance_for_mode writes it.
 */
#include "wallet/stored_balances.hpp"

#include <memory>
#include <utility>

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "utils/parse_number.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::wallet {
namespace {

using utils::plain_number;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr const char* kNoApp = "App not initialized";
// The simulation starting balance when its row is missing or unreadable.
constexpr double kDefaultSimulationStartSol = 10.0;

// The comparison is exact, so "Real" or an empty mode gives none and the callers refuse it before
// they touch a row. The pointers are to string literals and stay valid across awaits.
std::optional<const char*> balance_key(const std::string& mode) {
  if (mode == "simulation") return "initial_balance_simulation";
  if (mode == "real") return "initial_balance_real";
  return std::nullopt;
}

}  // namespace

runtime::Task<runtime::Status> store_initial_balance_for_mode(std::string mode, double balance_sol) {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Status::failure(kNoApp);
  const std::optional<const char*> key = balance_key(mode);
  if (!key) co_return runtime::Status::failure("Invalid trading mode");
  // Formatted once, so the log line below shows exactly the text that went into the row.
  const std::string text = plain_number(balance_sol);
  const runtime::Status stored = co_await pool->update_config(*key, text);
  if (!stored.ok()) co_return runtime::Status::failure(fmt::format("Failed to store balance for mode {}: {}", mode, stored.error()));
  kLog.info("💰 Stored balance for {} mode: {} SOL", mode, text);
  co_return runtime::Status{};
}

runtime::Task<runtime::Result<std::optional<double>>> get_balance_for_mode(std::string mode) {
  using Outcome = runtime::Result<std::optional<double>>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Outcome::failure(kNoApp);
  const std::optional<const char*> key = balance_key(mode);
  if (!key) co_return Outcome::failure("Invalid trading mode");
  const runtime::Result<std::optional<std::string>> stored = co_await pool->get_config(*key);
  if (!stored.ok()) co_return Outcome::failure(fmt::format("Failed to get balance for mode {}: {}", mode, stored.error()));
  // A missing row and a text that does not parse both end as none here; only a failed read is an
  // error. A stored "0" parses to 0 and is returned as such, so it does not bring in the default.
  const std::optional<double> value = *stored ? utils::parse_f64(**stored) : std::nullopt;
  if (value) co_return value;
  // For real mode this is a successful result that holds no value, which callers must tell apart
  // from a failure.
  co_return mode == "simulation" ? std::optional<double>(kDefaultSimulationStartSol) : std::nullopt;
}

runtime::Task<runtime::Status> store_initial_balance(double balance_sol) {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Status::failure(kNoApp);
  const runtime::Status stored = co_await pool->store_initial_balance(balance_sol);
  if (!stored.ok()) co_return runtime::Status::failure("Failed to store initial balance: " + stored.error());
  kLog.info("💰 Initial balance stored: {} SOL", plain_number(balance_sol));
  co_return runtime::Status{};
}

runtime::Task<runtime::Result<std::optional<double>>> get_initial_balance() {
  using Outcome = runtime::Result<std::optional<double>>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Outcome::failure(kNoApp);
  // An empty answer from the pool is passed on as it is; the simulation default of
  // get_balance_for_mode is not applied here.
  runtime::Result<std::optional<double>> stored = co_await pool->get_initial_balance();
  if (!stored.ok()) co_return Outcome::failure("Failed to get initial balance: " + stored.error());
  co_return stored;
}

runtime::Task<runtime::Result<double>> get_current_wallet_balance() {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<double>::failure(kNoApp);
  runtime::Result<double> balance = co_await pool->get_real_wallet_balance();
  if (!balance.ok()) co_return runtime::Result<double>::failure("Failed to get current balance: " + balance.error());
  co_return balance;
}

runtime::Task<runtime::Result<double>> initialize_real_balance_from_wallet() {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<double>::failure(kNoApp);
  // This is a different pool call from the one in get_current_wallet_balance: a failure has to
  // arrive as an error here, since a 0 standing in for it would be stored as the starting balance.
  const runtime::Result<double> balance = co_await pool->fetch_real_wallet_balance();
  if (!balance.ok()) co_return runtime::Result<double>::failure("Failed to get current balance: " + balance.error());
  const runtime::Status stored = co_await store_initial_balance_for_mode("real", *balance);
  // Passed on unchanged because the callee has already put its own prefix on the text.
  if (!stored.ok()) co_return runtime::Result<double>::failure(stored.error());
  kLog.info("💰 Initialized real mode balance from wallet: {} SOL", plain_number(*balance));
  co_return balance;
}

}  // namespace quorvel::wallet
