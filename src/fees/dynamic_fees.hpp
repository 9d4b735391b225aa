#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/http_client.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "solana/bytes.hpp"
#include "swap/swap_api.hpp"
#include "swap/swap_simulation_result.hpp"

namespace quorvel::fees {

inline constexpr double kFallbackPriorityFeeSol = 0.00005;
inline constexpr double kFallbackNetworkFeeSol = 0.000005;

// The two fees of `fetch_network_and_priority_fees`, in SOL.
struct NetworkAndPriorityFees {
  double priority_fee_sol = kFallbackPriorityFeeSol;
  double network_fee_sol = kFallbackNetworkFeeSol;
};

// The compute units a transaction may use when it sets no limit of its own
// (the chain's default for one instruction): the priority estimate is
// priced per unit, and the fee look-ups are asked for no transaction.
inline constexpr std::uint32_t kPriorityFeeComputeUnits = 200'000;

// A priority price (micro-lamports per compute unit, as the estimate and
// the compute-budget instruction give it) as SOL for `compute_unit_limit` units.
double priority_fee_sol(double micro_lamports_per_unit, std::uint32_t compute_unit_limit);

// The wrapped SOL mint: 9 decimals, never looked up.
inline constexpr std::string_view SOL_MINT = swap::kWrappedSolMint;

using AccountKeys = std::optional<std::vector<std::string>>;

// The fee client: one RPC endpoint and an HTTP client, built by each fee user
// for its own operation. Its endpoints are fixed at construction. The lookups
// keep copies of what they need, so the calculator may go before they end.
class DynamicFeeCalculator {
 public:
  // rpc_url from HELIUS_RPC_URL as it is now (an empty value included), or
  // Helius' mainnet base when it is unset or not UTF-8.
  DynamicFeeCalculator();
  // rpc_url exactly as given, with no fallback.
  explicit DynamicFeeCalculator(std::string rpc_url);

  const std::string& rpc_url() const { return rpc_url_; }
  const net::HttpClient& client() const { return client_; }

  // The chain's fee for `message`, from getFeeForMessage at rpc_url (3 s).
  runtime::Task<runtime::Result<double>> get_network_fee(solana::Bytes message) const;
  // Helius' priority fee estimate (5 s) for kPriorityFeeComputeUnits, in SOL,
  // clamped to 0.00001..0.001 SOL and
  // cached for 30 s for every caller. The request goes to the mainnet base
  // with rpc_url's key; an rpc_url that is not Helius' answers the fallback.
  runtime::Task<runtime::Result<double>> get_priority_fee(AccountKeys account_keys = std::nullopt) const;
  // Priority, then network on a fixed sample; each error becomes its fallback.
  runtime::Task<NetworkAndPriorityFees> fetch_network_and_priority_fees(AccountKeys account_keys = std::nullopt) const;

  // The unsigned transaction with one zero signature in place of its list:
  // the simulation runs without signature checks, so nothing signed for it
  // could ever land.
  static runtime::Result<std::string> sign_transaction_for_simulation(const std::string& transaction_base64);
  // The RPC provider's simulation of that transaction (10 s): result.value,
  // or result when it has no value. A missing token account is the error
  // "SIMULATION_ACCOUNT_NOT_FOUND: ...".
  runtime::Task<runtime::Result<nlohmann::json>> simulate_transaction_helius(std::string transaction_base64) const;
  // A mint's decimals from getTokenSupply (5 s), kept for the run once read.
  runtime::Task<runtime::Result<std::uint8_t>> get_token_decimals(std::string mint) const;

  // One buy (input SOL_MINT, amount in SOL) or sell into SOL (amount in
  // tokens) priced by quote, swap build for SIMULATION_USER_PUBLIC_KEY and
  // the RPC provider's simulation. Nothing reaches the chain.
  runtime::Task<runtime::Result<swap::SwapSimulationResult>> simulate_swap_transaction(std::string input_mint, std::string output_mint,
                                                                        double amount,
                                                                        std::uint32_t slippage_bps) const;

 private:
  std::string rpc_url_;
  std::string mainnet_url_;
  std::string helius_domain_;
  net::HttpClient client_;
};

}  // namespace quorvel::fees
