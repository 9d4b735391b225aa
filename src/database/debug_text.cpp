/*
 * Builds debug text for numbers and take-profit steps; a step's target keeps the plain number
 * while its profit goes through the Some/None form.
 */
#include "database/debug_text.hpp"

#include <cmath>

#include <fmt/format.h>

#include "utils/plain_number.hpp"

namespace quorvel::database {

std::string debug_number(double value) {
  std::string text = utils::plain_number(value);
  // A text of "3" becomes "3.0" while "0.25" stays as it is; infinities and NaN get no suffix.
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string debug_optional_number(const std::optional<double>& value) {
  return value ? "Some(" + debug_number(*value) + ")" : "None";
}

std::vector<std::string> format_take_profit_steps(const std::vector<records::TradeStep>& steps) {
  std::vector<std::string> out;
  out.reserve(steps.size());
  for (const auto& step : steps) {
    out.push_back(fmt::format("target={}%, status={}, pnl={}", utils::plain_number(step.profit_pct_target), step.status,
                              debug_optional_number(step.step_pnl)));
  }
  return out;
}

}  // namespace quorvel::database
