/*
 * Scales SOL to lamports and saturates: 1.5 gives 1,500,000,000.
 */
#include "solana/lamports.hpp"

#include "utils/saturating.hpp"

namespace quorvel::solana {

std::uint64_t sol_to_lamports(double sol) { return utils::saturating_u64(sol * kLamportsPerSol); }

}  // namespace quorvel::solana
