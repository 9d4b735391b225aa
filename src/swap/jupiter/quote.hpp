#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

// The quote endpoint's answer: the best route for one swap. Amounts stay the
// text the API sent, so the quote goes back in a swap build unchanged.
namespace quorvel::swap::jupiter {

struct PlatformFee {
  std::string amount;
  std::uint32_t feeBps = 0;

  bool operator==(const PlatformFee&) const = default;
};

struct SwapInfo {
  std::string ammKey;
  std::string label;
  std::string inputMint;
  std::string outputMint;
  std::string inAmount;
  std::string outAmount;
  // Deprecated by the API and left out of its quotes: sent back only when given.
  std::optional<std::string> feeAmount;
  std::optional<std::string> feeMint;

  bool operator==(const SwapInfo&) const = default;
};

struct RoutePlan {
  SwapInfo swapInfo;
  std::uint32_t percent = 0;

  // The elements of a `routePlan` array whose "[" the caller has taken, in
  // order; the first failing element's error discards the rest.
  static runtime::Status deserialize_list(utils::json::Reader& r, std::vector<RoutePlan>& out);

  bool operator==(const RoutePlan&) const = default;
};

struct JupiterQuote {
  std::string inputMint;
  std::string inAmount;
  std::string outputMint;
  std::string outAmount;
  std::string otherAmountThreshold;
  std::string swapMode;
  std::uint32_t slippageBps = 0;
  std::optional<PlatformFee> platformFee;
  std::string priceImpactPct;
  std::vector<RoutePlan> routePlan;
  std::optional<std::uint64_t> contextSlot;
  std::optional<double> timeTaken;

  // The whole answer body: one quote (object by key or array of the twelve
  // values), only white space after it.
  static runtime::Result<JupiterQuote> deserialize(std::string_view body);
  // The quote as a JSON value, keys ascending; absent optionals as null.
  runtime::Result<nlohmann::json> serialize() const;
  // Indented by two spaces, members in declaration order, for logs.
  runtime::Result<std::string> to_pretty_json() const;

  bool operator==(const JupiterQuote&) const = default;
};

runtime::Status read_json(utils::json::Reader& r, PlatformFee& out);
runtime::Status read_json(utils::json::Reader& r, SwapInfo& out);
runtime::Status read_json(utils::json::Reader& r, RoutePlan& out);
// A `routePlan` array, through RoutePlan::deserialize_list.
runtime::Status read_json(utils::json::Reader& r, std::vector<RoutePlan>& out);
runtime::Status read_json(utils::json::Reader& r, JupiterQuote& out);
void write_json(utils::json::Writer& w, const PlatformFee& in);
void write_json(utils::json::Writer& w, const SwapInfo& in);
void write_json(utils::json::Writer& w, const RoutePlan& in);
void write_json(utils::json::Writer& w, const JupiterQuote& in);

}  // namespace quorvel::swap::jupiter
