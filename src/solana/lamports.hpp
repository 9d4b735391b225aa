#pragma once

#include <cstdint>

namespace quorvel::solana {

inline constexpr double kLamportsPerSol = 1'000'000'000.0;

// SOL as whole lamports: truncated toward zero; NaN and negative amounts give
// 0, amounts beyond the 64-bit range the largest value.
std::uint64_t sol_to_lamports(double sol);

}  // namespace quorvel::solana
