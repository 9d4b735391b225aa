#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::metadata {

// The setting that lists the gateways, comma-separated, in order of
// preference; each base ends in "/ipfs/".
inline constexpr std::string_view kIpfsGatewaysSetting = "IPFS_GATEWAYS";

// Used when the setting is unset or names no gateway.
std::vector<std::string> default_ipfs_gateways();

// The bases of a setting's value: trimmed, empty entries dropped.
std::vector<std::string> parse_ipfs_gateways(std::string_view value);

// The process's gateways, read from the setting on first use and fixed after.
const std::vector<std::string>& ipfs_gateways();

}  // namespace quorvel::metadata
