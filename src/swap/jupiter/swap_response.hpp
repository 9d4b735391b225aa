#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::swap::jupiter {

// The failure of the swap API's own simulation of the transaction it built.
struct SimulationError {
  std::optional<std::string> errorCode;
  std::optional<std::string> error;

  bool operator==(const SimulationError&) const = default;
};

// The swap-build answer: the unsigned transaction for the wallet, the
// figures the API chose, and every other member as it came.
struct JupiterSwapResponse {
  std::string swapTransaction;  // Base64 of the versioned transaction
  std::optional<std::uint64_t> lastValidBlockHeight;
  std::optional<std::uint64_t> prioritizationFeeLamports;
  std::optional<std::uint64_t> computeUnitLimit;
  std::optional<SimulationError> simulationError;
  std::map<std::string, nlohmann::json> extra_fields;

  // One JSON object (no array form), only white space after it; of an
  // unknown key given twice the later value stays.
  static runtime::Result<JupiterSwapResponse> deserialize(std::string_view body);

  bool operator==(const JupiterSwapResponse&) const = default;
};

runtime::Status read_json(utils::json::Reader& r, SimulationError& out);
runtime::Status read_json(utils::json::Reader& r, JupiterSwapResponse& out);

}  // namespace quorvel::swap::jupiter
