#pragma once

#include <cstdint>

// Orderings of plain numbers for stable sorts. Values that are not numbers
// stand after every number and equal one another.
namespace quorvel::utils {

// Greatest first.
bool greater_first(double a, double b);

bool times_ascending(std::int64_t a, std::int64_t b);

}  // namespace quorvel::utils
