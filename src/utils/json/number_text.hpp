#pragma once

#include <string>

namespace quorvel::utils::json {

// Appends the shortest decimal text that reads back to `value`. A whole
// number keeps its fraction ("50.0"); exponents appear only for very large
// or very small magnitudes ("1e21", "5e-6"). Non-finite values give "NaN",
// "inf" and "-inf", which only error texts use: JSON writers write null.
void append_number(std::string& out, double value);

std::string number_text(double value);

}  // namespace quorvel::utils::json
