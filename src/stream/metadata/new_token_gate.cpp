/*
 * Decides what happens to a newly created token: it is first screened as a possible clone, and
 * only a token that passes gets its metadata stored and its mint marked. A token with a URI goes
 * through the fetcher's full metadata fetch, while one without is stored from the asset lookup
 * alone. The screen lets a token through whenever it cannot reach a verdict, so only a definite
 * rejection stops the flow. The fetcher and the sets are held by reference and must outlive the
 * running task.
 */
#include "stream/metadata/new_token_gate.hpp"

#include "log/log.hpp"
#include "utils/log_text.hpp"

namespace quorvel::stream::metadata {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::websocket"};

// False when the token was rejected as a clone.
runtime::Task<bool> passes_clone_screen(MetadataFetcher& fetcher, const std::string& mint) {
  const std::string short_mint = utils::short_address(mint);
  auto asset = co_await fetcher.lookup_asset(mint);
  if (!asset) {
    kLog.warn("⚠️ [METADATA] Failed to fetch metadata from Helius for {}", short_mint);
    co_return true;
  }
  // Absent fields take the same placeholders that the next test looks for, so a token really named
  // "Unknown" skips the clone check as well. One placeholder is enough: name "Foo" with no symbol
  // is let through unchecked.
  const std::string name = asset->name.value_or("Unknown");
  const std::string symbol = asset->symbol.value_or("???");
  if (name == "Unknown" || symbol == "???") {
    kLog.info("⏭️ [ANTI-CLONE] Skipping check for {} - invalid/missing metadata", short_mint);
    co_return true;
  }
  auto allowed = co_await fetcher.check_clone(mint, name, symbol, asset->image);
  if (!allowed.ok()) {
    kLog.warn("⚠️ [ANTI-CLONE] Error checking token {}: {} - Allowing by default", short_mint,
              utils::printable(allowed.error()));
    co_return true;
  }
  if (!allowed.value()) {
    kLog.warn("🚫 [ANTI-CLONE] Blocked clone token: {} / {} ({})", utils::printable(name), utils::printable(symbol),
              short_mint);
    co_return false;
  }
  co_return true;
}

}  // namespace

runtime::Task<void> fetch_metadata_and_check_clone(MetadataFetcher& fetcher, MintSets& sets, NewToken token,
                                                   std::shared_ptr<MetadataStore> db_pool) {
  const bool screened = co_await passes_clone_screen(fetcher, token.mint);
  if (!screened) co_return;

  // The test is for presence, not content: an empty URI string still takes this branch.
  if (token.uri) {
    co_await fetcher.fetch_token_metadata(db_pool, token.mint, *token.uri, kGateMetadataTimeoutSecs, token.values);
    // Marked whatever the fetch achieved: its rejections and failures included.
    co_await sets.add_to_anti_spam_cache(token.mint);
    co_return;
  }
  // The screen returns only its verdict, so the asset is looked up again here. Without an asset
  // there is nothing to store, and the mint stays unmarked.
  auto asset = co_await fetcher.lookup_asset(token.mint);
  if (!asset) co_return;
  // The row's URI is empty because the token came without one. Name and symbol are copied as
  // optionals, so the screen's placeholders never reach the table.
  TokenMetadata row = new_metadata_row(token.mint, "", fetcher.now_ms(), token.values);
  row.name = std::move(asset->name);
  row.symbol = std::move(asset->symbol);
  row.image = std::move(asset->image);
  // db_pool is dereferenced here and must not be null on this path. The mint is marked only after
  // the insert succeeded.
  auto inserted = co_await db_pool->insert_token_metadata(std::move(row));
  if (!inserted.ok()) co_return;
  co_await sets.metadata_mints.insert(token.mint);
}

runtime::Task<void> fetch_metadata_and_check_clone(NewToken token, std::shared_ptr<MetadataStore> db_pool) {
  co_await fetch_metadata_and_check_clone(MetadataFetcher::shared(), MintSets::shared(), std::move(token),
                                          std::move(db_pool));
}

}  // namespace quorvel::stream::metadata
