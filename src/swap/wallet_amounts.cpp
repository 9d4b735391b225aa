/*
 * Picks the paid and received amounts out of an execute answer. The results point into the
 * caller's JSON, so they must not outlive it.
 */
#include "swap/wallet_amounts.hpp"

#include <nlohmann/json.hpp>

namespace quorvel::swap {
namespace {

const nlohmann::json* first_of(const nlohmann::json& execution, const char* total, const char* routed) {
  if (!execution.is_object()) return nullptr;
  for (const char* key : {total, routed}) {
    const auto found = execution.find(key);
    // A key that holds null counts as absent, so the next key is still tried.
    if (found != execution.end() && !found->is_null()) return &*found;
  }
  return nullptr;
}

}  // namespace

const nlohmann::json* paid_amount(const nlohmann::json& execution) {
  return first_of(execution, "totalInputAmount", "inputAmountResult");
}

const nlohmann::json* received_amount(const nlohmann::json& execution) {
  return first_of(execution, "totalOutputAmount", "outputAmountResult");
}

}  // namespace quorvel::swap
