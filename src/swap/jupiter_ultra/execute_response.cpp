/*
 * Maps the swap API's execute answer to and from JSON. One record form serves both directions:
 * deserialize reads a whole body through it, and to_value writes the struct back as a JSON value.
 */
#include "swap/jupiter_ultra/execute_response.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

namespace json = utils::json;

// Only the status is required. An answer with nothing else still reads, its code left empty rather
// than 0, and the two must stay distinct because outcome_of treats a missing code as Failed but a
// 0 beside a failure as Unknown.
const auto& execute_form() {
  using E = JupiterExecuteResponse;
  static const auto form = json::record<E>(
      "JupiterExecuteResponse", json::required("status", &E::status), json::optional("signature", &E::signature),
      json::optional("error", &E::error), json::optional("code", &E::code),
      json::optional("totalInputAmount", &E::totalInputAmount),
      json::optional("totalOutputAmount", &E::totalOutputAmount),
      json::optional("inputAmountResult", &E::inputAmountResult),
      json::optional("outputAmountResult", &E::outputAmountResult), json::optional("slot", &E::slot));
  return form;
}

}  // namespace

runtime::Status read_json(json::Reader& r, JupiterExecuteResponse& out) { return execute_form().read(r, out); }
void write_json(json::Writer& w, const JupiterExecuteResponse& in) { execute_form().write(w, in); }

runtime::Result<JupiterExecuteResponse> JupiterExecuteResponse::deserialize(std::string_view body) {
  return json::from_text<JupiterExecuteResponse>(body);
}

nlohmann::json JupiterExecuteResponse::to_value() const { return json::to_value(*this); }

}  // namespace quorvel::swap::jupiter_ultra
