/*
 * Converts the order answer between JSON and its struct through a single field table. Reading and
 * writing both go through order_form, so the keys and the split into required and optional members
 * cannot drift apart between the two directions.
 */
#include "swap/jupiter_ultra/order_response.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

namespace json = utils::json;

const auto& order_form() {
  using O = JupiterOrderResponse;
  // Built on the first call and shared afterwards; C++ makes this initialization safe across
  // threads. A new struct member needs an entry here, or it is neither read nor written.
  static const auto form = json::record<O>(
      "JupiterOrderResponse", json::required("mode", &O::mode), json::required("inputMint", &O::inputMint),
      json::required("outputMint", &O::outputMint), json::required("inAmount", &O::inAmount),
      json::required("outAmount", &O::outAmount), json::required("otherAmountThreshold", &O::otherAmountThreshold),
      json::required("swapMode", &O::swapMode), json::required("slippageBps", &O::slippageBps),
      json::optional("priceImpact", &O::priceImpact), json::required("feeBps", &O::feeBps),
      json::optional("feeMint", &O::feeMint), json::optional("transaction", &O::transaction),
      json::required("gasless", &O::gasless), json::required("requestId", &O::requestId),
      json::optional("errorCode", &O::errorCode), json::optional("errorMessage", &O::errorMessage));
  return form;
}

}  // namespace

// These two stand in the struct's own namespace, where argument-dependent lookup can find them.
runtime::Status read_json(json::Reader& r, JupiterOrderResponse& out) { return order_form().read(r, out); }
void write_json(json::Writer& w, const JupiterOrderResponse& in) { order_form().write(w, in); }

runtime::Result<JupiterOrderResponse> JupiterOrderResponse::deserialize(std::string_view body) {
  return json::from_text<JupiterOrderResponse>(body);
}

nlohmann::json JupiterOrderResponse::to_value() const { return json::to_value(*this); }

}  // namespace quorvel::swap::jupiter_ultra
