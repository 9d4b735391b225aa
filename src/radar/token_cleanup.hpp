#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// The token data's maintenance on request: a preview of the cached tokens
// that look dead, and the reduction of the database to its best tokens.
namespace quorvel::radar {

// {cache_analysis: {removal_count, tokens_to_remove, total_cached},
// db_preview, timestamp}. A token is a candidate after 11 minutes without a
// trade with a score below 15, after more than 45 whole minutes, or after 6
// with a price change below -60 %. db_preview is null without a pool or
// when the database's preview fails. Changes nothing.
runtime::Task<nlohmann::json> get_cleanup_preview();

// Keeps the `target_count` best tokens of the database (never one with an
// open or partly sold trade), then empties and reloads the token cache. A
// failed database step leaves the cache as it was.
runtime::Task<runtime::Result<std::string>> cleanup_database_to_best_tokens(std::uint64_t target_count);

}  // namespace quorvel::radar
