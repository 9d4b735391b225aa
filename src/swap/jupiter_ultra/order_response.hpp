#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::swap::jupiter_ultra {

// The Ultra order answer: the priced swap, its unsigned transaction for the
// taker and the request id the execute call sends back. A present errorCode
// marks a refused order.
struct JupiterOrderResponse {
  std::string mode;
  std::string inputMint;
  std::string outputMint;
  std::string inAmount;
  std::string outAmount;
  std::string otherAmountThreshold;
  std::string swapMode;
  std::uint32_t slippageBps = 0;
  std::optional<double> priceImpact;
  std::uint32_t feeBps = 0;
  std::optional<std::string> feeMint;
  std::optional<std::string> transaction;  // Base64, unsigned
  bool gasless = false;
  std::string requestId;
  std::optional<std::uint32_t> errorCode;
  std::optional<std::string> errorMessage;

  // The whole answer body: an object by key or an array of the sixteen
  // values, only white space after it.
  static runtime::Result<JupiterOrderResponse> deserialize(std::string_view body);
  // The stored form: all sixteen keys, absent ones null, keys ascending.
  nlohmann::json to_value() const;

  bool operator==(const JupiterOrderResponse&) const = default;
};

runtime::Status read_json(utils::json::Reader& r, JupiterOrderResponse& out);
void write_json(utils::json::Writer& w, const JupiterOrderResponse& in);

}  // namespace quorvel::swap::jupiter_ultra
