#pragma once

#include <cstdint>

namespace quorvel::utils {

// `value` as a whole unsigned 64-bit number: truncated toward zero; NaN and
// negative values give 0, values at or beyond 2^64 the largest one.
std::uint64_t saturating_u64(double value);

}  // namespace quorvel::utils
