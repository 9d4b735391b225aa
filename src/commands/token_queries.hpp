#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "database/raw_transaction.hpp"
#include "database/token_metadata.hpp"
#include "records/token_data.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// Stored token and stream data for the radar, charts and trade panels, read
// through the pool's read worker; the token cache is not consulted. Each
// answers "Database not available" without the pool.
namespace quorvel::commands {

// One record per mint with a metadata row, in the list's order (a mint
// listed twice gives two), with the fixed figures of a metadata-only
// record; a mint whose read fails is left out.
runtime::Task<runtime::Result<std::vector<records::TokenData>>> get_tokens_by_mints(std::vector<std::string> mints);
// The newest stream trades of every token, at most `limit` (10 when absent).
runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> get_recent_transactions(
    std::optional<std::uint64_t> limit);
// One token's trades: newest first without `sort_order` or with exactly
// "desc", oldest first for any other text.
runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> get_recent_transactions_by_mint(
    std::string mint, std::uint64_t limit, std::optional<std::string> sort_order);
// The metadata row, or none (answered as null).
runtime::Task<runtime::Result<std::optional<database::TokenMetadata>>> get_token_metadata(std::string mint);

void add_token_query_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
