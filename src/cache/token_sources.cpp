/*
 * Holds the process-wide database reads and SOL price source in shared cells; setters replace
 * them, and readers get null or the default price while a cell is empty or holds null.
 */
#include "cache/token_sources.hpp"

#include "utils/cells.hpp"

namespace quorvel::cache {
namespace {

utils::SharedCell<std::shared_ptr<const TokenStoreReads>> POOL_TOKEN_STORE_READS;
utils::SharedCell<std::shared_ptr<const SolPriceSource>> SOL_PRICE_SOURCE;

}  // namespace

std::shared_ptr<const TokenStoreReads> pool_token_store_reads() {
  return POOL_TOKEN_STORE_READS.get().value_or(nullptr);
}

void set_pool_token_store_reads(std::shared_ptr<const TokenStoreReads> reads) {
  POOL_TOKEN_STORE_READS.set(std::move(reads));
}

void set_sol_price_source(std::shared_ptr<const SolPriceSource> source) { SOL_PRICE_SOURCE.set(std::move(source)); }

runtime::Task<double> current_sol_usd_price() {
  // The local pointer keeps the source alive across the await even if another is published
  // meanwhile.
  const auto source = SOL_PRICE_SOURCE.get().value_or(nullptr);
  if (!source) co_return kDefaultSolUsdPrice;
  co_return co_await source->sol_usd_price();
}

}  // namespace quorvel::cache
