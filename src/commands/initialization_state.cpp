/*
 * Turns the shared loading state into the JSON the front end polls, with a French headline picked
 * from the numeric phase. Each poll reads the state and writes one log line.
 */
#include "commands/initialization_state.hpp"

#include "config/initial_loading_state.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

}  // namespace

std::string_view initialization_phase_text(std::uint8_t phase) {
  switch (phase) {
    case 0: return "Initialisation...";
    case 1: return "Nettoyage des anciens tokens...";
    case 2: return "Chargement du cache...";
    case 3: return "Prêt";
    // Phases above 3 share this text, so an unknown number still gives the dialog a headline.
    default: return "En cours...";
  }
}

nlohmann::json initialization_state() {
  const config::InitialLoadingState& state = config::initial_loading_state();
  const bool loading = state.is_loading();
  const std::uint8_t phase = state.phase();
  const bool complete = state.is_complete();
  // Completion wins over loading: with both flags true the dialog stays hidden.
  const bool show_dialog = loading && !complete;
  kLog.info("📊 [INIT-STATE] Frontend requesting state: loading={}, phase={}, complete={}, showDialog={}", loading,
            phase, complete, show_dialog);
  return {{"isLoading", loading},     {"phase", phase},           {"message", initialization_phase_text(phase)},
          {"showDialog", show_dialog}, {"isComplete", complete}, {"timestamp", runtime::synced_now_ms()}};
}

}  // namespace quorvel::commands
