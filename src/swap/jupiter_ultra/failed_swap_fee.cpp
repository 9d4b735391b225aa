/*
 * Settles what a failed swap cost in fees, preferring the chain's own figure. chain_fee reads the
 * RPC address from the config and fetches the fee of the transaction; an error it returns, from a
 * config that does not load to a fetch that fails, ends in the caller's estimate instead of an
 * error. One console line then tells which source the number came from.
 */
#include "swap/jupiter_ultra/failed_swap_fee.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "runtime/result.hpp"
#include "swap/jupiter_ultra/helius_rpc_setting.hpp"
#include "swap/real_tx_monitor/transaction_fetch.hpp"
#include "utils/console_line.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

runtime::Task<runtime::Result<std::uint64_t>> chain_fee(const UltraHttpClient& client, std::string signature,
                                               std::string wallet) {
  const runtime::Result<std::optional<std::string>> setting = load_helius_rpc_url();
  if (!setting.ok()) co_return runtime::make_error("Failed to load config: " + setting.error());
  // An empty value counts as missing too, so no request is tried without an address.
  if (!setting->has_value() || (*setting)->empty()) co_return runtime::make_error(kHeliusRpcUrlMissing);
  co_return co_await real_tx_monitor::read_failed_transaction_fee(client.http, **setting, std::move(signature),
                                                                  std::move(wallet));
}

}  // namespace

runtime::Task<std::uint64_t> failed_swap_fee(const UltraHttpClient& client, std::string signature,
                                             std::string wallet, std::uint64_t estimated_lamports) {
  // The signature is copied because both messages below still print it; the wallet is not needed
  // again and is moved.
  const runtime::Result<std::uint64_t> paid = co_await chain_fee(client, signature, std::move(wallet));
  if (paid.ok()) {
    utils::print_console_line(
        fmt::format("💸 [JUPITER-ULTRA] Fee paid for failed transaction {}: {} lamports (from the chain)", signature,
                    *paid));
    co_return *paid;
  }
  utils::print_console_line(
      fmt::format("⚠️ [JUPITER-ULTRA] Fee of failed transaction {} not read from the chain ({}) - "
                  "taking the estimate: {} lamports",
                  signature, paid.error(), estimated_lamports));
  co_return estimated_lamports;
}

}  // namespace quorvel::swap::jupiter_ultra
