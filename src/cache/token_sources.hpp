#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/raw_transaction.hpp"
#include "database/record_metadata.hpp"
#include "database/stored_token.hpp"
#include "database/token_metadata.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::cache {

// What the token cache reads through the database pool. Each answers the
// pool's own error text on a failure.
class TokenStoreReads {
 public:
  virtual ~TokenStoreReads() = default;
  // The columns of the mint's metadata row that its record reads.
  virtual runtime::Task<runtime::Result<std::optional<database::RecordMetadata>>> get_record_metadata(std::string mint) const = 0;
  virtual runtime::Task<runtime::Result<std::vector<database::TokenMetadata>>> get_all_token_metadata() const = 0;
  // The pool's read of a mint's stored trades (bounded by the pool).
  virtual runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> get_transactions_by_mint(
      std::string mint) const = 0;
  // Each of `mints`, in their order, with the trades get_transactions_by_mint
  // answers of it, in one read of each kind for the whole list.
  virtual runtime::Task<runtime::Result<std::vector<database::StoredToken>>> get_stored_tokens(
      std::vector<std::string> mints) const = 0;
  // The mints among `mints` with any stored trade, in their order, in one
  // read.
  virtual runtime::Task<runtime::Result<std::vector<std::string>>> mints_with_stored_transactions(
      std::vector<std::string> mints) const = 0;
  virtual runtime::Task<runtime::Result<std::optional<nlohmann::json>>> get_custom_config(std::string key) const = 0;
};

// The reads of the published database pool; null while there is no pool.
std::shared_ptr<const TokenStoreReads> pool_token_store_reads();
// Publishes (or, with null, withdraws) what pool_token_store_reads gives.
void set_pool_token_store_reads(std::shared_ptr<const TokenStoreReads> reads);

// The SOL/USD price the records are valued at.
class SolPriceSource {
 public:
  virtual ~SolPriceSource() = default;
  virtual runtime::Task<double> sol_usd_price() const = 0;
};

// The price state's starting value, used while no price source is published.
inline constexpr double kDefaultSolUsdPrice = 150.0;

void set_sol_price_source(std::shared_ptr<const SolPriceSource> source);
// The published source's price, or kDefaultSolUsdPrice without one.
runtime::Task<double> current_sol_usd_price();

}  // namespace quorvel::cache
