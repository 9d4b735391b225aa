#pragma once

#include <nlohmann/json_fwd.hpp>

// What the wallet paid and received in a landed swap, from its execute
// answer: the totals, which count the swap fee (taken from the input before
// the route, or from the output after it), and the route's own amounts only
// for an answer that has no totals.
namespace quorvel::swap {

// totalInputAmount, else inputAmountResult; null when neither is there.
const nlohmann::json* paid_amount(const nlohmann::json& execution);
// totalOutputAmount, else outputAmountResult; null when neither is there.
const nlohmann::json* received_amount(const nlohmann::json& execution);

}  // namespace quorvel::swap
