/*
 * Serves token reads from the cached list, either as whole records or as display rows, and differs
 * from read to read in what follows a failure. Some pass the error on with a prefix naming the
 * stage, one reloads the cache and reads again, and one falls back to calculating the single
 * token. The single-token reads search the full list they fetched from front to back.
 */
#include "radar/radar_reads.hpp"

#include <algorithm>
#include <utility>

#include "cache/cache_reload.hpp"
#include "cache/token_calculation.hpp"
#include "log/log.hpp"
#include "radar/cached_tokens.hpp"
#include "radar/cached_tokens_json.hpp"

namespace quorvel::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

using records::TokenData;
using TokenList = runtime::Result<std::vector<TokenData>>;

}  // namespace

runtime::Task<TokenList> get_radar_tokens_v2() {
  TokenList tokens = co_await get_cached_tokens();
  if (!tokens.ok()) co_return runtime::Error{"Failed to get radar tokens V2: " + tokens.error()};
  co_return tokens;
}

runtime::Task<TokenList> get_live_tokens_data() {
  TokenList first = co_await get_cached_tokens();
  // An empty list is treated like a failed one here: both lead to the reload.
  if (first.ok() && !first->empty()) co_return first;
  const runtime::Status reloaded = co_await cache::trigger_cache_reload();
  if (reloaded.ok()) {
    // The second read is final. If the list is still empty after a good reload, the caller gets a
    // success with no tokens rather than another reload.
    TokenList after = co_await get_cached_tokens();
    if (!after.ok()) co_return runtime::Error{"Cache initialization failed: " + after.error()};
    co_return after;
  }
  kLog.error("Failed to initialize cache: {}", reloaded.error());
  // A failed reload is not yet an error for the caller: the list is read once more, and only if
  // that fails too is an error returned. A reload that fails followed by a readable but empty list
  // therefore ends in success with no tokens.
  TokenList fallback = co_await get_cached_tokens();
  if (!fallback.ok()) co_return runtime::Error{"Cache init failed AND fallback failed: " + fallback.error()};
  co_return fallback;
}

runtime::Task<runtime::Result<std::vector<RadarTokenSummary>>> get_radar_data() {
  co_return co_await radar::get_cached_tokens_json(std::nullopt);
}

runtime::Task<runtime::Result<std::optional<RadarTokenSummary>>> get_single_token_snapshot(std::string mint) {
  auto rows = co_await radar::get_cached_tokens_json(std::nullopt);
  if (!rows.ok()) co_return runtime::Error{rows.error()};
  const auto found =
      std::find_if(rows->begin(), rows->end(), [&](const RadarTokenSummary& row) { return row.mint == mint; });
  // Not found is a success holding no row, so callers must check both the result and the optional
  // inside it.
  if (found == rows->end()) co_return std::optional<RadarTokenSummary>{};
  co_return std::optional<RadarTokenSummary>(std::move(*found));
}

runtime::Task<runtime::Result<std::optional<TokenData>>> get_token_data_by_mint(std::string mint) {
  TokenList tokens = co_await get_cached_tokens();
  // A readable list settles the matter: a mint missing from it gives none, without any
  // calculation.
  if (tokens.ok()) {
    const auto found =
        std::find_if(tokens->begin(), tokens->end(), [&](const TokenData& token) { return token.mint == mint; });
    if (found == tokens->end()) co_return std::optional<TokenData>{};
    co_return std::optional<TokenData>(std::move(*found));
  }
  // The record is not put into the cache, so each call made while the list fails calculates anew.
  runtime::Result<TokenData> calculated = co_await cache::calculate_token_data(mint);
  if (!calculated.ok()) co_return runtime::Error{"Failed to get token data: " + calculated.error()};
  co_return std::optional<TokenData>(std::move(calculated).value());
}

}  // namespace quorvel::radar
