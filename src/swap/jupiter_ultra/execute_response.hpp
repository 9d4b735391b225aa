#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::swap::jupiter_ultra {

// The Ultra execute answer: whether the signed swap landed, and the amounts
// actually swapped (base-unit texts as sent).
struct JupiterExecuteResponse {
  std::string status;
  std::optional<std::string> signature;
  std::optional<std::string> error;
  // 0, a negative refusal of the API, or a positive program error.
  std::optional<std::int64_t> code;
  std::optional<std::string> totalInputAmount;
  std::optional<std::string> totalOutputAmount;
  std::optional<std::string> inputAmountResult;
  std::optional<std::string> outputAmountResult;
  std::optional<std::string> slot;

  // The whole answer body: an object by key or an array of the nine values,
  // only white space after it.
  static runtime::Result<JupiterExecuteResponse> deserialize(std::string_view body);
  // The stored form: all nine keys, absent ones null, keys ascending.
  nlohmann::json to_value() const;

  // Only the exact status "Success" is a landed swap; "success" is not.
  bool landed() const { return status == "Success"; }

  bool operator==(const JupiterExecuteResponse&) const = default;
};

runtime::Status read_json(utils::json::Reader& r, JupiterExecuteResponse& out);
void write_json(utils::json::Writer& w, const JupiterExecuteResponse& in);

}  // namespace quorvel::swap::jupiter_ultra
