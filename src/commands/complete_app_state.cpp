/*
 * Writes the application state as a JSON object. One table pairs the JSON member names with the
 * fields of the struct, and both the writer function and the text conversion serve the same
 * struct. A state that nobody has filled in still holds meaningful defaults: mode "simulation",
 * zero amounts and trading access true.
 */
#include "commands/complete_app_state.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::commands {

namespace json = utils::json;

namespace {

const auto& state_form() {
  using S = CompleteAppState;
  // Built on the first call and kept for the program's life, which is why a reference can be
  // returned. The names are written out apart from the field pointers, so renaming a field leaves
  // the JSON as it was, and a new field stays out of the JSON until it gets an entry here.
  static const auto form = json::record<S>("CompleteAppState",
                                           json::required("mode", &S::mode),
                                           json::required("balanceSol", &S::balanceSol),
                                           json::required("availableSol", &S::availableSol),
                                           json::required("lockedSol", &S::lockedSol),
                                           json::required("unrealizedPnl", &S::unrealizedPnl),
                                           json::required("realizedPnl", &S::realizedPnl),
                                           json::required("totalTrades", &S::totalTrades),
                                           json::required("openTrades", &S::openTrades),
                                           json::required("winningTrades", &S::winningTrades),
                                           json::required("losingTrades", &S::losingTrades),
                                           json::required("winRate", &S::winRate),
                                           json::required("walletUnlocked", &S::walletUnlocked),
                                           json::required("hasTradingAccess", &S::hasTradingAccess),
                                           json::required("needsUnlock", &S::needsUnlock),
                                           json::required("timestamp", &S::timestamp));
  return form;
}

}  // namespace

void write_json(json::Writer& w, const CompleteAppState& state) { state_form().write(w, state); }

std::string CompleteAppState::to_json() const { return json::to_text(*this); }

}  // namespace quorvel::commands
