/*
 * Answers read-only questions about tokens and their trades from the database pool. Each query
 * fetches the pool handle when it runs, fails with the same text if there is none, and otherwise
 * passes the pool's result through; only the read by a list of mints does more, joining several
 * reads with the SOL price. The last function ties the queries to their command names.
 */
#include "commands/token_queries.hpp"

#include <utility>

#include "app_access/shared_access.hpp"
#include "cache/token_sources.hpp"
#include "commands/handler_frame.hpp"
#include "database/pool/database_pool.hpp"

namespace quorvel::commands {
namespace {

constexpr const char* kDatabaseNotAvailable = "Database not available";
constexpr std::uint64_t kDefaultRecentLimit = 10;

using Transactions = std::vector<database::RawTransaction>;

}  // namespace

runtime::Task<runtime::Result<std::vector<records::TokenData>>> get_tokens_by_mints(std::vector<std::string> mints) {
  const std::optional<app_access::PoolAndPriceHandles> handles = co_await app_access::get_pool_and_price_handles();
  if (!handles || !handles->pool) co_return runtime::Result<std::vector<records::TokenData>>::failure(kDatabaseNotAvailable);
  // The default stands when there is no price source. The price is read once before the loop, so
  // the records of one answer share the same rate.
  double sol_usd_price = cache::kDefaultSolUsdPrice;
  if (handles->sol_price) sol_usd_price = co_await handles->sol_price->sol_usd_price();
  std::vector<records::TokenData> tokens;
  // One request at a time, so a long list never crowds the read worker.
  for (std::string& mint : mints) {
    runtime::Result<std::optional<records::TokenData>> token =
        co_await handles->pool->get_live_token_data_by_mint(std::move(mint), sol_usd_price);
    // A failed read and a missing row are treated alike: for mints A, B and C with no row for B
    // the answer holds A and C, so callers must match by mint and not by position.
    if (token.ok() && token->has_value()) tokens.push_back(std::move(**token));
  }
  co_return tokens;
}

runtime::Task<runtime::Result<Transactions>> get_recent_transactions(std::optional<std::uint64_t> limit) {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<Transactions>::failure(kDatabaseNotAvailable);
  // An absent limit becomes 10, but a sent 0 stays 0, since only a missing value is replaced.
  co_return co_await pool->get_recent_transactions(limit.value_or(kDefaultRecentLimit));
}

runtime::Task<runtime::Result<Transactions>> get_recent_transactions_by_mint(std::string mint, std::uint64_t limit,
                                                                    std::optional<std::string> sort_order) {
  std::optional<bool> descending;
  // Three states reach the pool: an absent order stays empty, "desc" gives true and other text
  // gives false, so "DESC" counts as ascending.
  if (sort_order) descending = *sort_order == "desc";
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<Transactions>::failure(kDatabaseNotAvailable);
  co_return co_await pool->get_recent_transactions_by_mint(std::move(mint), limit, descending);
}

runtime::Task<runtime::Result<std::optional<database::TokenMetadata>>> get_token_metadata(std::string mint) {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<std::optional<database::TokenMetadata>>::failure(kDatabaseNotAvailable);
  co_return co_await pool->get_token_metadata(std::move(mint));
}

void add_token_query_commands(commands::Dispatcher& dispatcher) {
  using commands::arg;
  dispatcher.add("get_tokens_by_mints", commands::command(get_tokens_by_mints, arg<std::vector<std::string>>("mints")));
  dispatcher.add("get_recent_transactions",
                 commands::command(get_recent_transactions, arg<std::optional<std::uint64_t>>("limit")));
  // Arguments fill parameters by position, and the keys are the callers' spelling: sortOrder fills
  // sort_order.
  dispatcher.add("get_recent_transactions_by_mint",
                 commands::command(get_recent_transactions_by_mint, arg<std::string>("mint"), arg<std::uint64_t>("limit"),
                              arg<std::optional<std::string>>("sortOrder")));
  dispatcher.add("get_token_metadata", commands::command(get_token_metadata, arg<std::string>("mint")));
}

}  // namespace quorvel::commands
