#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/task.hpp"

namespace quorvel::stream::metadata {

// The two endpoints, read through the environment overlay at every lookup.
inline constexpr std::string_view kFirstAssetEndpoint = "HELIUS_URL";
inline constexpr std::string_view kSecondAssetEndpoint = "QUICKNODE_URL";
// One hung provider must not hold a token's lookup for good.
inline constexpr std::chrono::milliseconds kAssetLookupTimeout{std::chrono::seconds(10)};

struct JsonRpcRequest {
  std::string jsonrpc;
  std::string id;
  std::string method;
  std::vector<std::string> params;
};

// {"jsonrpc":"2.0","id":"1","method":"getAsset","params":[mint]}
JsonRpcRequest build_get_asset_request(std::string_view mint);
// Compact, members in declaration order.
std::string json_rpc_request_text(const JsonRpcRequest& request);

struct AssetMetadata {
  std::optional<std::string> name;
  std::optional<std::string> symbol;
  std::optional<std::string> image;
  std::optional<std::string> telegram;
  std::optional<std::string> twitter;
  std::optional<std::string> website;

  bool operator==(const AssetMetadata&) const = default;
};

// Name, symbol, image and links of an asset answer; none unless a name, a
// symbol or an image is there (an error answer has none).
std::optional<AssetMetadata> extract_asset_metadata(const nlohmann::json& answer);

// Asks HELIUS_URL, then QUICKNODE_URL, for the mint's asset record. Nothing is
// asked when HELIUS_URL is unset; a blank endpoint is skipped. Each request
// has `timeout` in all; a provider that fails in any way gives way to the
// next. Writes no log line: the endpoints carry API keys.
runtime::Task<std::optional<AssetMetadata>> fetch_asset_metadata(
    std::string mint, std::chrono::milliseconds timeout = kAssetLookupTimeout);

}  // namespace quorvel::stream::metadata
