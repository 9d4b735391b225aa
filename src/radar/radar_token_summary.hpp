#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utils/json/fwd.hpp"

namespace quorvel::radar {

// The compact card of one radar token. Its JSON text has the twenty members
// in this order, absent values as null.
struct RadarTokenSummary {
  std::string mint;
  std::optional<std::string> symbol;
  std::optional<std::string> price_formatted;
  std::optional<double> price_change_total;
  std::optional<double> comprehensive_score;
  std::optional<std::string> image;
  std::optional<std::string> market_cap_formatted;
  std::optional<double> tx_per_min;
  std::optional<std::string> age_formatted;
  std::optional<double> price_value;
  std::optional<double> market_cap_value;
  std::optional<double> liquidity_usd;
  std::optional<std::string> liquidity_formatted;
  std::optional<std::string> score_color;
  std::optional<std::int64_t> holder_count;
  std::optional<double> top_10_holders_ratio;
  std::optional<double> dev_percentage;
  std::optional<std::string> website;
  std::optional<std::string> twitter;
  std::optional<std::string> telegram;

  bool operator==(const RadarTokenSummary&) const = default;
};

// Lists and optionals of it are written by the generic forms: "[]" for an
// empty list, null for no summary.
void write_json(utils::json::Writer& w, const RadarTokenSummary& summary);

}  // namespace quorvel::radar
