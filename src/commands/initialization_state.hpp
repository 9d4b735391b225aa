#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel::commands {

// The loading dialog's headline for a phase, as the state command shows it.
std::string_view initialization_phase_text(std::uint8_t phase);

// The loading state as the front end polls it: isComplete, isLoading,
// message, phase, showDialog and timestamp (synced milliseconds). Each flag
// is read on its own, so a state changing meanwhile may show mixed values.
nlohmann::json initialization_state();

}  // namespace quorvel::commands
