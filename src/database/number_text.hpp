#pragma once

#include <string>

// Numbers kept as text in the key-value table.
namespace quorvel::database {

// The shortest plain decimal text that reads back as the same double: never an
// exponent, no fractional part for whole numbers (10.0 -> "10", 1e-7 ->
// "0.0000001"). Non-finite values are "inf", "-inf" and "NaN".
std::string number_text(double value);

}  // namespace quorvel::database
