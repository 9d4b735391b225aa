/*
 * Reads the swap-build answer member by member, so that keys it does not know are kept in
 * extra_fields. Each key is looked up in kNamedKeys, and its position there selects the field to
 * fill and the flag that marks it as seen. The nested simulation error goes through a record form
 * instead.
 */
#include "swap/jupiter/swap_response.hpp"

#include <array>

#include <fmt/format.h>

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::swap::jupiter {
namespace {

namespace json = utils::json;
using Kind = json::Token::Kind;

const auto& simulation_error_form() {
  using S = SimulationError;
  static const auto form = json::record<S>("SimulationError", json::optional("errorCode", &S::errorCode),
                                           json::optional("error", &S::error));
  return form;
}

// Positions here must match the cases of read_named, and swapTransaction must stay at 0, where the
// check for the missing field looks.
constexpr std::array<std::string_view, 5> kNamedKeys = {"swapTransaction", "lastValidBlockHeight",
                                                        "prioritizationFeeLamports", "computeUnitLimit",
                                                        "simulationError"};

runtime::Status read_named(json::Reader& r, std::size_t index, JupiterSwapResponse& out) {
  switch (index) {
    case 0: return read_json(r, out.swapTransaction);
    case 1: return read_json(r, out.lastValidBlockHeight);
    case 2: return read_json(r, out.prioritizationFeeLamports);
    case 3: return read_json(r, out.computeUnitLimit);
    default: return read_json(r, out.simulationError);
  }
}

}  // namespace

runtime::Status read_json(json::Reader& r, SimulationError& out) { return simulation_error_form().read(r, out); }

runtime::Status read_json(json::Reader& r, JupiterSwapResponse& out) {
  if (r.peek().kind != Kind::BeginObject) return r.unexpected("struct JupiterSwapResponse");
  if (runtime::Status s = r.enter(); !s.ok()) return s;
  std::array<bool, kNamedKeys.size()> seen{};
  // Filled apart from the output, which changes only once the whole object has been read and the
  // transaction found.
  JupiterSwapResponse read;
  while (r.peek().kind != Kind::EndObject) {
    if (r.peek().kind != Kind::Key) return r.unexpected("");
    // Copied before next() moves the reader past the key, since the lookup and the error text
    // still need it.
    const std::string key(r.peek().text);
    r.next();
    std::size_t index = 0;
    while (index < kNamedKeys.size() && kNamedKeys[index] != key) ++index;
    if (index == kNamedKeys.size()) {
      nlohmann::json value;
      if (runtime::Status s = read_json(r, value); !s.ok()) return s;
      read.extra_fields.insert_or_assign(key, std::move(value));
      continue;
    }
    // The flag records the key, not its value, so a known key given twice is refused even if the
    // first value was null.
    if (seen[index]) return r.error(fmt::format("duplicate field `{}`", key));
    seen[index] = true;
    if (runtime::Status s = read_named(r, index, read); !s.ok()) return s;
  }
  r.leave();
  if (!seen[0]) return r.error("missing field `swapTransaction`");
  out = std::move(read);
  return {};
}

runtime::Result<JupiterSwapResponse> JupiterSwapResponse::deserialize(std::string_view body) {
  return json::from_text<JupiterSwapResponse>(body);
}

}  // namespace quorvel::swap::jupiter
