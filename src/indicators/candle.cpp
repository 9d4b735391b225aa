/*
 * Converts Candle to and from JSON through a single member table, which reading and writing share
 * so that keys and members cannot drift apart. The read_json and write_json pair applies the
 * table, and Candle's own conversion members delegate to the generic JSON helpers.
 */
#include "indicators/candle.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::indicators {

namespace json = utils::json;

namespace {

const auto& candle_form() {
  using C = Candle;
  // Built on the first call and reused afterwards; initialization of a local static is
  // thread-safe. A new Candle member needs an entry here to appear in the JSON.
  static const auto form = json::record<C>(
      "Candle",
      json::required("timestamp", &C::timestamp),
      json::required("open", &C::open),
      json::required("high", &C::high),
      json::required("low", &C::low),
      json::required("close", &C::close),
      json::required("volume", &C::volume),
      json::optional("comprehensive_score", &C::comprehensive_score),
      json::optional("rsi_value", &C::rsi_value));
  return form;
}

}  // namespace

runtime::Status read_json(json::Reader& r, Candle& out) { return candle_form().read(r, out); }
void write_json(json::Writer& w, const Candle& candle) { candle_form().write(w, candle); }

runtime::Result<Candle> Candle::from_value(const nlohmann::json& value) { return json::from_value<Candle>(value); }
runtime::Result<Candle> Candle::from_text(std::string_view text) { return json::from_text<Candle>(text); }

void Candle::to_json(std::string& out) const { json::append_text(out, *this); }
nlohmann::json Candle::to_value() const { return json::to_value(*this); }

}  // namespace quorvel::indicators
