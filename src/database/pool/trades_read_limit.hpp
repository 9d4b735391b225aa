#pragma once

#include <cstdint>

namespace quorvel::database {

// The pool's read of one mint's stored trades answers its newest this many.
inline constexpr std::uint64_t kPoolTradesReadPerMint = 5'000;

}  // namespace quorvel::database
