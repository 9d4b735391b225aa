#pragma once

#include <string>

namespace quorvel::utils {

// The shortest plain decimal text that reads back as the same double: the
// shortest digits, never an exponent, no fractional part for whole numbers
// (10.0 -> "10", 1e-7 -> "0.0000001", 1e23 -> "100000000000000000000000").
// Non-finite values are "inf", "-inf" and "NaN".
std::string plain_number(double value);

}  // namespace quorvel::utils
