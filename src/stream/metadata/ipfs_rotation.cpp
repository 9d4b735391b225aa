/*
 * Asks the gateways one after another for the same IPFS document and stops at the first that
 * settles the matter. ask() returns none to go on to the next gateway and a result, good or bad,
 * to end the rotation. A 429 leaves a mark in a map behind an async mutex, and later rotations
 * pass over that gateway while the mark holds. Marks are kept in whole seconds of the clock given
 * in the options.
 */
#include "stream/metadata/ipfs_rotation.hpp"

#include <fmt/format.h>

#include "log/log.hpp"
#include "net/http_client.hpp"
#include "stream/metadata/body_text.hpp"
#include "stream/metadata/document_fetch.hpp"
#include "stream/metadata/document_paths.hpp"
#include "stream/metadata/metadata_uri.hpp"

namespace quorvel::stream::metadata {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::metadata"};
constexpr std::chrono::milliseconds kLockWait{50};
constexpr int kTooManyRequests = 429;

}  // namespace

IpfsGatewayRotation::IpfsGatewayRotation(IpfsRotationOptions options) : options_(std::move(options)) {}

runtime::Task<bool> IpfsGatewayRotation::is_rate_limited(const std::string& gateway) {
  // Waits at most 50 ms. On a timeout the gateway counts as not limited, so the rotation goes on
  // and asks it.
  auto limits = co_await rate_limits_.lock_for(kLockWait);
  if (!limits) {
    kLog.warn("🚨 DEADLOCK PREVENTED: Rate limits lock timeout");
    co_return false;
  }
  auto it = (*limits)->find(gateway);
  if (it == (*limits)->end()) co_return false;
  // Brings the clock to seconds, the unit of the marks. A mark made at second 1000 holds up to
  // 1299 and no longer at 1300; it stays in the map until the next 429 overwrites it.
  const std::int64_t now = options_.now_ms() / 1000;
  // A mark in the future gives a huge difference and does not hold.
  co_return static_cast<std::uint64_t>(now - it->second) < static_cast<std::uint64_t>(kRateLimitSecs);
}

runtime::Task<void> IpfsGatewayRotation::mark_rate_limited(const std::string& gateway) {
  // When the lock is not had in time the mark is dropped, and the next rotation asks this gateway
  // again.
  auto limits = co_await rate_limits_.lock_for(kLockWait);
  if (!limits) {
    kLog.warn("🚨 DEADLOCK PREVENTED: Rate limits update lock timeout");
    co_return;
  }
  (**limits)[gateway] = options_.now_ms() / 1000;
}

// Reports the stored second even when the mark no longer holds, and sets no time limit on the wait
// for the lock.
runtime::Task<std::optional<std::int64_t>> IpfsGatewayRotation::rate_limited_at(std::string gateway) {
  auto limits = co_await rate_limits_.lock();
  auto it = limits->find(gateway);
  co_return it == limits->end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

runtime::Task<std::optional<runtime::Result<TokenMetadataResponse>>> IpfsGatewayRotation::ask(const net::HttpClient& client,
                                                                                      const std::string& gateway,
                                                                                      const std::string& uri) {
  using Answer = runtime::Result<TokenMetadataResponse>;
  const bool limited = co_await is_rate_limited(gateway);
  if (limited) co_return std::nullopt;
  auto sent = co_await client.send(net::HttpRequest::get(ipfs_gateway_url(uri, gateway)));
  if (!sent.ok()) co_return std::nullopt;
  const net::HttpResponse& response = sent.value();
  if (response.status == kTooManyRequests) {
    co_await mark_rate_limited(gateway);
    co_return std::nullopt;
  }
  if (!response.success()) co_return std::nullopt;
  auto text = body_text(response);
  // This failure is wrapped in the optional, so unlike the other failures here it ends the
  // rotation and the later gateways are not asked.
  if (!text.ok()) co_return Answer::failure(text.error());
  auto document = read_metadata_document(text.value());
  if (!document) co_return std::nullopt;
  co_return Answer(std::move(*document));
}

runtime::Task<runtime::Result<TokenMetadataResponse>> IpfsGatewayRotation::fetch_from_ipfs_gateways(std::string mint,
                                                                                           std::string uri) {
  const net::HttpClient client(document_client_options(options_.timeout));
  for (const std::string& gateway : options_.gateways) {
    auto answer = co_await ask(client, gateway, uri);
    if (answer) co_return std::move(*answer);
  }
  // Also reached when the gateway list is empty or when each gateway was passed over because of
  // its mark.
  co_return runtime::Result<TokenMetadataResponse>::failure(fmt::format("All IPFS gateways failed for token {}", mint));
}

}  // namespace quorvel::stream::metadata
