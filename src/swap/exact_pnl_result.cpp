/*
 * Writes an exact profit result as JSON and measures how far its percentage lies from the
 * estimated one. The writer goes through a single form that ties JSON keys to fields, so a new
 * field has to be listed there to be written.
 */
#include "swap/exact_pnl_result.hpp"

#include <algorithm>
#include <cmath>

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::swap {

namespace json = utils::json;

namespace {

const auto& result_form() {
  using E = ExactPnlResult;
  // Built once, on the first call, and shared by later ones.
  static const auto form = json::record<E>("ExactPnlResult",
                                           json::required("trade_id", &E::trade_id),
                                           json::required("has_exact_data", &E::has_exact_data),
                                           json::optional("exact_pnl_sol", &E::exact_pnl_sol),
                                           json::optional("exact_pnl_pct", &E::exact_pnl_pct),
                                           json::required("estimated_pnl_sol", &E::estimated_pnl_sol),
                                           json::required("estimated_pnl_pct", &E::estimated_pnl_pct),
                                           json::optional("sol_spent", &E::sol_spent),
                                           json::optional("sol_received", &E::sol_received),
                                           json::optional("difference_pct", &E::difference_pct));
  return form;
}

}  // namespace

void write_json(json::Writer& w, const ExactPnlResult& result) { result_form().write(w, result); }

std::string ExactPnlResult::to_json() const { return json::to_text(*this); }

double pnl_difference_pct(double exact_pnl_pct, double estimated_pnl_pct) {
  // Dividing by the estimate's size keeps the sign of the gap: 12 against 10 gives 20, -12 against
  // -10 gives -20. The floor of 0.01 avoids a division by zero, so 1 against 0 gives 10,000.
  return (exact_pnl_pct - estimated_pnl_pct) / std::max(std::abs(estimated_pnl_pct), 0.01) * 100.0;
}

}  // namespace quorvel::swap
