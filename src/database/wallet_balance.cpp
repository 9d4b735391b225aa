#include "database/wallet_balance.hpp"

#include <mutex>

#include "app/log.hpp"
#include "database/database.hpp"
#include "runtime/runtime.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

std::mutex source_mutex;
std::shared_ptr<WalletBalanceSource> registered_source;

std::shared_ptr<WalletBalanceSource> current_source() {
  std::lock_guard lock(source_mutex);
  return registered_source;
}

}  // namespace

void set_wallet_balance_source(std::shared_ptr<WalletBalanceSource> source) {
  std::lock_guard lock(source_mutex);
  registered_source = std::move(source);
}

double Database::get_real_wallet_balance() {
  const auto source = current_source();
  const std::optional<std::string> public_key = source ? source->cached_public_key() : std::nullopt;
  if (!public_key) {
    kLog.warn("⚠️ Wallet not unlocked, cannot get real balance");
    return 0.0;
  }
  // The pool workers are threads of their own; a runtime thread must never
  // wait here.
  if (!runtime::running() || runtime::on_runtime_thread()) {
    kLog.warn("⚠️ No task runtime available for the wallet balance check, returning 0.0");
    return 0.0;
  }
  const Result<nlohmann::json> answer = runtime::block_on(source->fetch_sol_balance(*public_key));
  if (!answer) {
    kLog.error("❌ Failed to get wallet balance: {}", answer.error());
    return 0.0;
  }
  if (answer->is_object()) {
    const auto member = answer->find("sol_balance");
    if (member != answer->end() && member->is_number()) {
      const double balance = member->get<double>();
      kLog.info("💰 Retrieved real wallet balance: {} SOL", utils::plain_number(balance));
      return balance;
    }
  }
  kLog.warn("⚠️ No sol_balance in response, returning 0.0");
  return 0.0;
}

}  // namespace quorvel::database
