#pragma once

#include <optional>
#include <string>
#include <vector>

#include "radar/radar_token_summary.hpp"
#include "records/token_data.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// The radar's token reads: whole records or display rows of the cached
// tokens, an empty cache being rebuilt from the database on the way.
namespace quorvel::radar {

// Every cached record, as the cached-token list gives them.
runtime::Task<runtime::Result<std::vector<records::TokenData>>> get_radar_tokens_v2();

// The cached records; when the list fails or is empty the cache is reloaded
// and the list read again.
runtime::Task<runtime::Result<std::vector<records::TokenData>>> get_live_tokens_data();

// The display rows of the 500 best-scored cached tokens.
runtime::Task<runtime::Result<std::vector<RadarTokenSummary>>> get_radar_data();

// The row of exactly that mint among the 500 best; none outside them.
runtime::Task<runtime::Result<std::optional<RadarTokenSummary>>> get_single_token_snapshot(std::string mint);

// The cached record of exactly that mint, none when it is not cached. Only
// when the list itself fails is the record calculated (and not cached).
runtime::Task<runtime::Result<std::optional<records::TokenData>>> get_token_data_by_mint(std::string mint);

}  // namespace quorvel::radar
