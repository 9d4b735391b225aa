#include "backtesting/real_trade_rows.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel::backtesting {
namespace {

constexpr const char* kTexts[] = {"id", "mint", "status", "exit_reason", "symbol", "name", "image"};
constexpr const char* kNumbers[] = {"buy_price", "sell_price", "amount_sol", "realized_pnl", "realized_pnl_pct"};
constexpr const char* kDates[] = {"open_date", "close_date"};
constexpr auto kLargestDate = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

const nlohmann::json* member(const nlohmann::json& row, const char* key) {
  if (!row.is_object()) return nullptr;
  const auto found = row.find(key);
  return found == row.end() ? nullptr : &*found;
}

}  // namespace

nlohmann::json export_trade_rows(const std::vector<nlohmann::json>& rows) {
  nlohmann::json out = nlohmann::json::array();
  for (const nlohmann::json& row : rows) {
    nlohmann::json trade = nlohmann::json::object();
    for (const char* key : kTexts) {
      const nlohmann::json* v = member(row, key);
      trade[key] = v && v->is_string() ? *v : nlohmann::json(nullptr);
    }
    for (const char* key : kNumbers) {
      const nlohmann::json* v = member(row, key);
      const bool finite = v && v->is_number() && std::isfinite(v->get<double>());
      trade[key] = finite ? nlohmann::json(v->get<double>()) : nlohmann::json(nullptr);
    }
    for (const char* key : kDates) {
      const nlohmann::json* v = member(row, key);
      const bool fits = v && v->is_number_integer() &&
                        !(v->is_number_unsigned() && v->get<std::uint64_t>() > kLargestDate);
      trade[key] = fits ? nlohmann::json(v->get<std::int64_t>()) : nlohmann::json(nullptr);
    }
    trade["is_real"] = true;
    out.push_back(std::move(trade));
  }
  return out;
}

}  // namespace quorvel::backtesting
