/*
 * Writes a fee estimate as JSON, either as text or as a JSON value, through one shared table of
 * keys and members. The figures go out as stored: no total, net amount or price is computed here,
 * so whoever fills the record must keep them consistent.
 */
#include "records/fee_breakdown.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::records {

namespace json = utils::json;

namespace {

// Built once, on the first call, and reused afterwards. A member added to FeeBreakdown appears in
// the JSON only after it gets a line here; the compiler does not report a missing one.
const auto& breakdown_form() {
  using F = FeeBreakdown;
  static const auto form = json::record<F>("FeeBreakdown",
                                           json::required("input_amount_sol", &F::input_amount_sol),
                                           json::required("gross_amount_sol", &F::gross_amount_sol),
                                           json::required("quorvel_platform_fee_sol", &F::quorvel_platform_fee_sol),
                                           json::required("priority_fee_sol", &F::priority_fee_sol),
                                           json::required("network_fee_sol", &F::network_fee_sol),
                                           json::required("slippage_impact_sol", &F::slippage_impact_sol),
                                           json::required("total_fees_sol", &F::total_fees_sol),
                                           json::required("net_amount_sol", &F::net_amount_sol),
                                           json::required("effective_price", &F::effective_price));
  return form;
}

}  // namespace

void write_json(json::Writer& w, const FeeBreakdown& breakdown) { breakdown_form().write(w, breakdown); }

std::string FeeBreakdown::to_json() const { return json::to_text(*this); }
nlohmann::json FeeBreakdown::to_value() const { return json::to_value(*this); }

}  // namespace quorvel::records
