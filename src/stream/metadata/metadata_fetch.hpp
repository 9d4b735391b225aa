#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stream/anti_clone/filter.hpp"
#include "stream/metadata/asset_lookup.hpp"
#include "stream/metadata/in_flight.hpp"
#include "stream/metadata/ipfs_rotation.hpp"
#include "stream/metadata/metadata_store.hpp"
#include "stream/metadata/token_metadata.hpp"

namespace quorvel::stream::metadata {

// Everything a metadata fetch talks to. The defaults are the process's own:
// the shared clone filter, the configured gateways, the synchronised clock.
struct MetadataFetcherSetup {
  std::shared_ptr<stream::anti_clone::AntiCloneFilter> filter;
  std::vector<std::string> ipfs_gateways;
  std::chrono::milliseconds gateway_timeout = kGatewayTimeout;
  std::chrono::milliseconds asset_lookup_timeout = kAssetLookupTimeout;
  std::function<std::int64_t()> now_ms;
  // Loopback metadata addresses are refused unless this is set; only tests
  // set it, since their fakes listen on 127.0.0.1.
  bool allow_loopback_uris = false;
  std::size_t max_rejected_claims = 10'000;

  static MetadataFetcherSetup process_defaults();
};

// Obtains a new token's metadata from the IPFS gateways, from its own
// metadata address or from the asset lookup, screens it with the clone
// filter and stores it as the token's row. At most one fetch per mint runs.
class MetadataFetcher {
 public:
  explicit MetadataFetcher(MetadataFetcherSetup setup);

  // The process's fetcher, built from process_defaults() on first use.
  static MetadataFetcher& shared();

  // Never fails: the outcome is the stored row (or none) and the log lines.
  runtime::Task<void> fetch_token_metadata(std::shared_ptr<MetadataStore> store, std::string mint, std::string uri,
                                           std::uint64_t timeout_secs, TokenCreationValues values);

  // The clone filter's answer for a name and symbol, checked now.
  runtime::Task<runtime::Result<bool>> check_clone(std::string mint, std::string name, std::string symbol,
                                          std::optional<std::string> image);
  runtime::Task<std::optional<AssetMetadata>> lookup_asset(std::string mint);
  std::int64_t now_ms() const { return setup_.now_ms(); }
  const InFlightMints& in_flight() const { return in_flight_; }

 private:
  runtime::Task<runtime::Result<TokenMetadataResponse>> fetch_document(const std::string& mint, const std::string& uri,
                                                              std::uint64_t timeout_secs);
  enum class Outcome { Stored, NotStored, Rejected };
  runtime::Task<Outcome> store_document(MetadataStore& store, const std::string& mint, const std::string& uri,
                                        const TokenCreationValues& values, TokenMetadataResponse document);
  runtime::Task<Outcome> store_asset(MetadataStore& store, const std::string& mint, const std::string& uri,
                                     const TokenCreationValues& values);

  MetadataFetcherSetup setup_;
  IpfsGatewayRotation rotation_;
  InFlightMints in_flight_;
};

}  // namespace quorvel::stream::metadata
