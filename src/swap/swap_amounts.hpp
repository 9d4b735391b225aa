#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/result.hpp"

// The amount conversions of the swap simulation.
namespace quorvel::swap {

// At most 10000 basis points (100 %), with a warning when it had to clamp.
std::uint16_t clamp_slippage_bps(std::uint32_t slippage_bps);

// `amount` display units as base units, halves away from zero; negative
// amounts (-0.0 too) and amounts beyond 2^64 base units are errors.
runtime::Result<std::uint64_t> amount_to_base_units(double amount, std::uint8_t decimals);

// A quote's base-unit integer text in display units. Text with a "." or that
// is no unsigned integer is read as a plain number, undivided; what reads as
// neither is 0. Never fails.
double parse_output_amount(std::string_view text, std::uint8_t decimals);

}  // namespace quorvel::swap
