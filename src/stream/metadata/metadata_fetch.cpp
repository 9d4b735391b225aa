/*
 * Takes one mint from its metadata address to a stored row. fetch_token_metadata runs the steps:
 * it leaves when a row exists, claims the mint, fetches the document, then has store_document
 * screen and insert it. When that stores nothing, store_asset does the same with the asset
 * lookup's answer. Outcome carries the decision between the steps: NotStored leads on to the
 * fallback, while Rejected ends the work and keeps the mint claimed.
 */
#include "stream/metadata/metadata_fetch.hpp"

#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "stream/metadata/document_fetch.hpp"
#include "stream/metadata/ipfs_gateways.hpp"
#include "stream/metadata/metadata_uri.hpp"
#include "utils/cells.hpp"
#include "utils/log_text.hpp"

namespace quorvel::stream::metadata {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::metadata"};

using utils::debug_optional;
using utils::printable;
using utils::short_address;

// Overwrites these fields even where the document has none, so an absent value clears what the row
// held. The row's other fields pass through untouched.
TokenMetadata row_from_document(TokenMetadata row, TokenMetadataResponse document) {
  row.name = std::move(document.name);
  row.symbol = std::move(document.symbol);
  row.image = std::move(document.image);
  row.description = std::move(document.description);
  row.created_on = std::move(document.createdOn);
  row.twitter = std::move(document.twitter);
  row.telegram = std::move(document.telegram);
  row.website = std::move(document.website);
  return row;
}

// Leaves description and created_on as they were in the row passed in, since nothing is taken from
// the asset for them.
TokenMetadata row_from_asset(TokenMetadata row, AssetMetadata asset) {
  row.name = std::move(asset.name);
  row.symbol = std::move(asset.symbol);
  row.image = std::move(asset.image);
  row.twitter = std::move(asset.twitter);
  row.telegram = std::move(asset.telegram);
  row.website = std::move(asset.website);
  return row;
}

}  // namespace

// Sets just the parts that need the running process; the timeouts, the claim limit and the
// loopback refusal keep the defaults declared in the struct.
MetadataFetcherSetup MetadataFetcherSetup::process_defaults() {
  MetadataFetcherSetup setup;
  setup.filter = stream::anti_clone::get_anti_clone_filter();
  setup.ipfs_gateways = stream::metadata::ipfs_gateways();
  setup.now_ms = runtime::synced_now_ms;
  return setup;
}

// The parameter is moved into setup_ first, and the other two members are built from setup_, not
// from the emptied parameter. This relies on setup_ being declared before rotation_ and in_flight_
// in the class.
MetadataFetcher::MetadataFetcher(MetadataFetcherSetup setup)
    : setup_(std::move(setup)),
      rotation_(IpfsRotationOptions{setup_.ipfs_gateways, setup_.gateway_timeout, setup_.now_ms}),
      in_flight_(setup_.max_rejected_claims) {}

MetadataFetcher& MetadataFetcher::shared() {
  static utils::OnceCell<std::unique_ptr<MetadataFetcher>> fetcher;
  return *fetcher.get_or_init([] { return std::make_unique<MetadataFetcher>(MetadataFetcherSetup::process_defaults()); });
}

runtime::Task<runtime::Result<bool>> MetadataFetcher::check_clone(std::string mint, std::string name, std::string symbol,
                                                         std::optional<std::string> image) {
  // Both the filter and the clock of the setup must be set before this runs. The filter gets the
  // time in whole seconds, while the rows take milliseconds from the same clock.
  co_return co_await setup_.filter->check_token(std::move(mint), std::move(name), std::move(symbol), std::move(image),
                                                setup_.now_ms() / 1000);
}

runtime::Task<std::optional<AssetMetadata>> MetadataFetcher::lookup_asset(std::string mint) {
  co_return co_await fetch_asset_metadata(std::move(mint), setup_.asset_lookup_timeout);
}

runtime::Task<runtime::Result<TokenMetadataResponse>> MetadataFetcher::fetch_document(const std::string& mint,
                                                                             const std::string& uri,
                                                                             std::uint64_t timeout_secs) {
  const std::string short_mint = short_address(mint);
  // An address that is not IPFS-like has no content path to hand to a gateway, so it goes straight
  // to the retrying fetch.
  if (!is_ipfs_uri(uri)) {
    kLog.info("🔗 [METADATA-FETCH] Fetching direct metadata for token {} from {}", short_mint, printable(uri));
    co_return co_await fetch_metadata_with_retry(uri, timeout_secs, setup_.allow_loopback_uris);
  }
  // The gateways come first even when the address names a host of its own: for "host/ipfs/abc"
  // they are asked for "abc", and the full address is tried below only after the rotation has
  // failed.
  auto from_gateways = co_await rotation_.fetch_from_ipfs_gateways(mint, uri);
  if (from_gateways.ok()) {
    kLog.info("✅ [METADATA-FETCH] Successfully fetched IPFS metadata for token {}", short_mint);
    co_return from_gateways;
  }
  kLog.warn("⚠️ [METADATA-FETCH] IPFS rotation failed for token {}, trying direct: {}", short_mint,
            printable(from_gateways.error()));
  co_return co_await fetch_metadata_with_retry(uri, timeout_secs, setup_.allow_loopback_uris);
}

runtime::Task<MetadataFetcher::Outcome> MetadataFetcher::store_document(MetadataStore& store, const std::string& mint,
                                                                        const std::string& uri,
                                                                        const TokenCreationValues& values,
                                                                        TokenMetadataResponse document) {
  const std::string short_mint = short_address(mint);
  kLog.info("📝 [METADATA-PARSE] Token {} has name={}, symbol={}", short_mint, debug_optional(document.name),
            debug_optional(document.symbol));
  // The placeholders serve the filter and its log line only. They are copies, so the document
  // stays whole for the row, which keeps an absent name or symbol absent.
  const std::string name = document.name.value_or("Unknown");
  const std::string symbol = document.symbol.value_or("???");
  auto allowed = co_await check_clone(mint, name, symbol, document.image);
  // Three ways out: a check that fails lets the token through to storage, an answer of false
  // rejects it, and an answer of true goes on. An outage of the filter therefore does not hold
  // tokens back.
  if (!allowed.ok()) {
    kLog.warn("⚠️ [ANTI-CLONE] Error checking token {}: {} - Allowing by default (IPFS)", short_mint,
              printable(allowed.error()));
  } else if (!allowed.value()) {
    kLog.warn("🚫 [ANTI-CLONE] Token {} REJECTED by clone filter (name={}, symbol={})", short_mint, printable(name),
              printable(symbol));
    co_return Outcome::Rejected;
  } else {
    kLog.info("✅ [ANTI-CLONE] Token {} passed clone filter check", short_mint);
  }

  TokenMetadata row = row_from_document(new_metadata_row(mint, uri, setup_.now_ms(), values), std::move(document));
  // Rendered now because the row is moved into the store on the next step, and both the failure
  // and the success lines still need these texts.
  const std::string shown_name = debug_optional(row.name);
  const std::string shown_symbol = debug_optional(row.symbol);
  auto inserted = co_await store.insert_token_metadata(std::move(row));
  if (!inserted.ok()) {
    kLog.error("❌ [METADATA-DB] Failed to insert metadata for token {}: {}", short_mint, printable(inserted.error()));
    kLog.error("❌ [METADATA-DB] Token data: name={}, symbol={}, uri={}", shown_name, shown_symbol, printable(uri));
    // The caller answers this with the asset lookup, so a failed insertion leads to a second
    // screening and a second insertion with the asset's values.
    co_return Outcome::NotStored;
  }
  kLog.info("✅ [METADATA-DB] Successfully stored metadata for token {} (name={}, symbol={})", short_mint, shown_name,
            shown_symbol);
  co_return Outcome::Stored;
}

runtime::Task<MetadataFetcher::Outcome> MetadataFetcher::store_asset(MetadataStore& store, const std::string& mint,
                                                                     const std::string& uri,
                                                                     const TokenCreationValues& values) {
  const std::string short_mint = short_address(mint);
  kLog.info("🔄 [METADATA-HELIUS] Trying Helius fallback for token {}", short_mint);
  auto asset = co_await lookup_asset(mint);
  if (!asset) {
    kLog.warn("❌ [METADATA-HELIUS] Helius also failed to provide metadata for token {}", short_mint);
    co_return Outcome::NotStored;
  }
  kLog.info("✅ [METADATA-HELIUS] Got Helius metadata for token {}: name={}, symbol={}", short_mint,
            debug_optional(asset->name), debug_optional(asset->symbol));
  // The asset's fields are passed as copies, because the asset itself is moved into the row
  // further down. As with a document, the placeholders reach the filter but not the row.
  auto allowed = co_await check_clone(mint, asset->name.value_or("Unknown"), asset->symbol.value_or("???"), asset->image);
  if (!allowed.ok()) {
    kLog.warn("⚠️ [ANTI-CLONE] Error checking token {}: {} - Allowing by default (Helius fallback)", short_mint,
              printable(allowed.error()));
  } else if (!allowed.value()) {
    co_return Outcome::Rejected;
  }
  // The row keeps the token's original uri although its texts come from the asset lookup. The
  // asset is emptied here and must not be read afterwards.
  auto inserted = co_await store.insert_token_metadata(
      row_from_asset(new_metadata_row(mint, uri, setup_.now_ms(), values), std::move(*asset)));
  if (!inserted.ok()) {
    kLog.error("❌ [METADATA-HELIUS-DB] Failed to insert Helius metadata for token {}: {}", short_mint,
               printable(inserted.error()));
    co_return Outcome::NotStored;
  }
  kLog.info("✅ [METADATA-HELIUS-DB] Successfully stored Helius metadata for token {}", short_mint);
  co_return Outcome::Stored;
}

// The arguments are taken by value so that the coroutine owns them while it is suspended. The
// helpers get references to them, which stay good because each helper is awaited before this
// coroutine ends.
runtime::Task<void> MetadataFetcher::fetch_token_metadata(std::shared_ptr<MetadataStore> store, std::string mint,
                                                          std::string uri, std::uint64_t timeout_secs,
                                                          TokenCreationValues values) {
  auto existing = co_await store->has_token_metadata(mint);
  // Only a definite yes stops here; when the look-up itself fails, the fetch goes ahead.
  if (existing.ok() && existing.value()) co_return;
  // Must succeed before the guard below is built. The guard's destructor releases the mint, so a
  // guard without a claim of its own would free the mint while another fetch still holds it.
  if (!in_flight_.claim(mint)) co_return;
  InFlightClaim claim(in_flight_, mint);
  const std::string short_mint = short_address(mint);

  // Stays NotStored when the fetch fails or when the document has neither name nor symbol, for
  // instance just an image, so those cases fall through to the asset lookup.
  Outcome outcome = Outcome::NotStored;
  auto document = co_await fetch_document(mint, uri, timeout_secs);
  if (!document.ok()) {
    kLog.warn("⚠️ [METADATA-PARSE] Token {} metadata parsing failed or missing name/symbol", short_mint);
    kLog.error("❌ [METADATA-FETCH] Fetch error for token {}: {}", short_mint, printable(document.error()));
  } else if (document->name || document->symbol) {
    outcome = co_await store_document(*store, mint, uri, values, std::move(document).value());
  }
  // A rejected document does not come here, so the asset lookup cannot bring back a token the
  // filter has refused.
  if (outcome == Outcome::NotStored) outcome = co_await store_asset(*store, mint, uri, values);
  if (outcome == Outcome::Rejected) {
    // The guard reads this flag when it is destroyed on the way out, and release() then puts the
    // mint among the rejected ones. After the other outcomes the mint is free again and a later
    // call may retry.
    claim.mark_rejected();
    co_return;
  }
  if (outcome == Outcome::NotStored) {
    kLog.error("❌ [METADATA-FINAL] Token {} completely failed metadata fetch and storage - will NOT appear in radar",
               short_mint);
    kLog.error("❌ [METADATA-FINAL] URI was: {}", printable(uri));
  }
}

}  // namespace quorvel::stream::metadata
