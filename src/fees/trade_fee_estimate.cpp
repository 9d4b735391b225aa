/*
 * Estimates the fees of a trade from fixed rates, without any request or stored setting. The
 * amount is turned into lamports first, the exchange fee and slippage are taken from it in whole
 * lamports, and the flat network fee is added. Only at the end are the figures converted back to
 * SOL for the report.
 */
#include "fees/trade_fee_estimate.hpp"

#include <cstdint>

#include "solana/lamports.hpp"

namespace quorvel::fees {
namespace {

constexpr std::uint64_t kBasisPointsPerWhole = 10'000;
constexpr std::uint64_t kSlippageBasisPoints = 15;

__extension__ typedef unsigned __int128 Uint128;

struct FeeRates {
  std::uint64_t exchange_basis_points;
  std::uint64_t network_lamports;
};

// In 128 bits, so that the product of a saturated amount and its rate cannot wrap.
std::uint64_t basis_points_of(std::uint64_t lamports, std::uint64_t basis_points) {
  // Multiplying before dividing keeps the precision, and the division rounds down: 1 SOL at 25
  // basis points is 2,500,000 lamports, while 399 lamports give 0.
  return static_cast<std::uint64_t>(static_cast<Uint128>(lamports) * basis_points / kBasisPointsPerWhole);
}

}  // namespace

nlohmann::json estimate_trade_fees(const std::string& mode, double amount_sol) {
  // The match is case-sensitive, so "real" gets the lower rates too. For 1 SOL in "REAL" the total
  // is 3,000,000 + 1,500,000 + 10,000 = 4,510,000 lamports.
  const FeeRates rates = mode == "REAL" ? FeeRates{30, 10'000} : FeeRates{25, 5'000};
  const std::uint64_t amount = solana::sol_to_lamports(amount_sol);
  const std::uint64_t exchange = basis_points_of(amount, rates.exchange_basis_points);
  const std::uint64_t slippage = basis_points_of(amount, kSlippageBasisPoints);
  // At most 45 basis points of the range plus the network fee: no overflow.
  const std::uint64_t total = rates.network_lamports + slippage + exchange;
  const auto sol = [](std::uint64_t lamports) { return static_cast<double>(lamports) / solana::kLamportsPerSol; };
  return {{"exchange_fee_lamports", std::to_string(exchange)}, {"exchange_fee_sol", sol(exchange)},
          {"fee_mode", mode},
          {"network_fee_lamports", std::to_string(rates.network_lamports)}, {"network_fee_sol", sol(rates.network_lamports)},
          {"slippage_lamports", std::to_string(slippage)}, {"slippage_sol", sol(slippage)},
          {"total_fee_lamports", std::to_string(total)}, {"total_fee_sol", sol(total)}};
}

}  // namespace quorvel::fees
