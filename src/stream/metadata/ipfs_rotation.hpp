#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/http_client.hpp"
#include "runtime/mutex.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stream/metadata/token_metadata_response.hpp"

namespace quorvel::stream::metadata {

inline constexpr std::chrono::milliseconds kGatewayTimeout{std::chrono::seconds(8)};
// A gateway that answered 429 is left out of every rotation for this long.
inline constexpr std::int64_t kRateLimitSecs = 300;

struct IpfsRotationOptions {
  std::vector<std::string> gateways;
  std::chrono::milliseconds timeout = kGatewayTimeout;
  std::function<std::int64_t()> now_ms;  // the synchronised clock
};

// Reads an IPFS metadata document through the gateways in their order until
// one answers a usable document. The 429 marks are shared by every rotation
// of one object; the process keeps one.
class IpfsGatewayRotation {
 public:
  explicit IpfsGatewayRotation(IpfsRotationOptions options);

  // The document, the HTTP client's text when a successful answer's body
  // cannot be read, or "All IPFS gateways failed for token <mint>".
  runtime::Task<runtime::Result<TokenMetadataResponse>> fetch_from_ipfs_gateways(std::string mint, std::string uri);

  // The second of the gateway's last 429, if any.
  runtime::Task<std::optional<std::int64_t>> rate_limited_at(std::string gateway);

 private:
  // The rotation's outcome when this gateway ends it, none to go on.
  runtime::Task<std::optional<runtime::Result<TokenMetadataResponse>>> ask(const net::HttpClient& client,
                                                                 const std::string& gateway, const std::string& uri);
  runtime::Task<bool> is_rate_limited(const std::string& gateway);
  runtime::Task<void> mark_rate_limited(const std::string& gateway);

  IpfsRotationOptions options_;
  runtime::AsyncMutex<std::unordered_map<std::string, std::int64_t>> rate_limits_;
};

}  // namespace quorvel::stream::metadata
