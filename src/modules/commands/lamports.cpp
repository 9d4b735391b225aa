#include "modules/commands/lamports.hpp"

#include <cmath>
#include <limits>

namespace quorvel::modules::commands {

std::uint64_t sol_to_lamports(double sol) {
  const double lamports = sol * kLamportsPerSol;
  if (std::isnan(lamports) || lamports <= 0.0) return 0;
  // 2^64 is the first double past the range.
  if (lamports >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(lamports);
}

}  // namespace quorvel::modules::commands
