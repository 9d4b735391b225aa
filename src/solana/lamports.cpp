#include "solana/lamports.hpp"

#include "utils/saturating.hpp"

namespace quorvel::modules::commands {

std::uint64_t sol_to_lamports(double sol) { return utils::saturating_u64(sol * kLamportsPerSol); }

}  // namespace quorvel::modules::commands
