/*
 * Turns two outside answers into plain values: the configuration row into its mode text, and a
 * balance object into SOL, with each unusable input ending as none or a failure.
 */
#include "wallet/stored_trading_mode.hpp"

#include <cstdint>

#include "database/pool/database_pool.hpp"
#include "solana/lamports.hpp"

namespace quorvel::wallet {

runtime::Task<std::optional<std::string>> stored_trading_mode(const database::DatabasePool& pool) {
  const runtime::Result<std::optional<config::GlobalTradingConfig>> config = co_await pool.get_global_trading_config();
  if (!config.ok() || !config->has_value()) co_return std::nullopt;
  co_return (*config)->trading_mode;
}

runtime::Result<double> rpc_balance_sol(const nlohmann::json& rpc_balance) {
  const auto lamports = rpc_balance.find("total_lamports");
  // The sign test runs only for signed values, so the unsigned read below cannot wrap a negative
  // number. A float such as 5.0 is refused too.
  const bool readable = lamports != rpc_balance.end() && lamports->is_number_integer() &&
                        (lamports->is_number_unsigned() || lamports->get<std::int64_t>() >= 0);
  if (!readable) return runtime::Result<double>::failure("Invalid RPC response: missing total_lamports");
  // The cast comes first to keep the fraction: 1500000000 lamports give 1.5 SOL.
  return static_cast<double>(lamports->get<std::uint64_t>()) / solana::kLamportsPerSol;
}

}  // namespace quorvel::wallet
