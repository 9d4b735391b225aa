#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvel::utils {

// Strict decimal integers: an optional "+" or "-", then one or more ASCII
// digits and nothing else. The error names the reason: "cannot parse integer
// from empty string", "invalid digit found in string", "number too large to fit
// in target type" or "number too small to fit in target type".
runtime::Result<std::int64_t> parse_i64(std::string_view text);
// As parse_i64; a "-" sign is an invalid digit.
runtime::Result<std::uint64_t> parse_u64(std::string_view text);

// Decimal floating point: optional sign, digits with an optional fraction
// (either side of the point may be empty, not both), an optional exponent; or
// "inf", "infinity", "nan" in any case. No blanks, no hexadecimal. Magnitudes
// beyond the double range give an infinity, below it zero.
std::optional<double> parse_f64(std::string_view text);

}  // namespace quorvel::utils
