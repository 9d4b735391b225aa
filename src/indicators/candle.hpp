#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::indicators {

// One candle of a token over the configured time frame. Its JSON forms list
// the members in this order.
struct Candle {
  std::int64_t timestamp = 0;  // milliseconds: start of the candle's period
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;  // SOL
  std::optional<double> comprehensive_score;
  std::optional<double> rsi_value;

  static runtime::Result<Candle> from_value(const nlohmann::json& value);
  static runtime::Result<Candle> from_text(std::string_view text);

  void to_json(std::string& out) const;
  nlohmann::json to_value() const;

  bool operator==(const Candle&) const = default;
};

runtime::Status read_json(utils::json::Reader& r, Candle& out);
void write_json(utils::json::Writer& w, const Candle& candle);

}  // namespace quorvel::indicators
