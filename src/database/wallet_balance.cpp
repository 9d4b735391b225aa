/*
 * Looks up the wallet's SOL balance through a registered source. fetch_real_wallet_balance takes
 * the source and its public key, blocks on the asynchronous request and checks the reply, giving a
 * reason for each failure. get_real_wallet_balance wraps it, logs that reason and falls back to
 * 0.0.
 */
#include "database/wallet_balance.hpp"

#include <mutex>

#include "database/database.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

// These texts are also compared in get_real_wallet_balance to choose the log line, so both methods
// must keep using the same constants.
constexpr const char* kWalletLocked = "Wallet not unlocked";
constexpr const char* kNoRuntime = "No task runtime available for the wallet balance check";
constexpr const char* kNoSolBalance = "No sol_balance in response";

std::mutex source_mutex;
std::shared_ptr<WalletBalanceSource> registered_source;

// Returns its own shared pointer, so the lock is not held during the request and a source replaced
// meanwhile stays alive until the caller is done.
std::shared_ptr<WalletBalanceSource> current_source() {
  std::lock_guard lock(source_mutex);
  return registered_source;
}

}  // namespace

void set_wallet_balance_source(std::shared_ptr<WalletBalanceSource> source) {
  std::lock_guard lock(source_mutex);
  registered_source = std::move(source);
}

runtime::Result<double> Database::fetch_real_wallet_balance() {
  const auto source = current_source();
  const std::optional<std::string> public_key = source ? source->cached_public_key() : std::nullopt;
  if (!public_key) return runtime::Result<double>::failure(kWalletLocked);
  // The pool workers are threads of their own; a runtime thread must never
  // wait here.
  if (!runtime::running() || runtime::on_runtime_thread()) return runtime::Result<double>::failure(kNoRuntime);
  const runtime::Result<nlohmann::json> answer = runtime::block_on(source->fetch_sol_balance(*public_key));
  if (!answer) return runtime::Result<double>::failure(answer.error());
  // A reply that is not an object ends in the same failure as a missing key, and so does a balance
  // given as text, such as "1.5".
  const auto member = answer->is_object() ? answer->find("sol_balance") : answer->end();
  if (member == answer->end() || !member->is_number()) return runtime::Result<double>::failure(kNoSolBalance);
  const double balance = member->get<double>();
  kLog.info("💰 Retrieved real wallet balance: {} SOL", utils::plain_number(balance));
  return balance;
}

// A result of 0.0 can mean an empty wallet or a failed lookup; a caller that must tell them apart
// uses fetch_real_wallet_balance.
double Database::get_real_wallet_balance() {
  const runtime::Result<double> balance = fetch_real_wallet_balance();
  if (balance.ok()) return *balance;
  const std::string& reason = balance.error();
  if (reason == kWalletLocked) {
    kLog.warn("⚠️ Wallet not unlocked, cannot get real balance");
  } else if (reason == kNoRuntime) {
    kLog.warn("⚠️ No task runtime available for the wallet balance check, returning 0.0");
  } else if (reason == kNoSolBalance) {
    kLog.warn("⚠️ No sol_balance in response, returning 0.0");
  } else {
    kLog.error("❌ Failed to get wallet balance: {}", reason);
  }
  return 0.0;
}

}  // namespace quorvel::database
