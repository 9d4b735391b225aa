#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quorvel::stream::metadata {

// Begins with "ipfs://" or holds "/ipfs/" (bytes compared exactly).
bool is_ipfs_uri(std::string_view uri);

// The metadata address of a creation message: its "uri", else its
// "metadata"/"uri" (either an http(s) or IPFS-like text), else the first
// IPFS-like text anywhere in it.
std::optional<std::string> extract_metadata_uri(const nlohmann::json& message);

// The first IPFS-like text, depth first, object members in ascending key order.
std::optional<std::string> find_ipfs_uri(const nlohmann::json& value);

// `gateway` followed by the content path of an IPFS `uri` (what follows
// "ipfs://", else the first "/ipfs/"); any other uri comes back unchanged.
std::string ipfs_gateway_url(std::string_view uri, std::string_view gateway);

}  // namespace quorvel::stream::metadata
