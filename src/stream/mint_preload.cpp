/*
 * Seeds an empty mint set from two database lists; a mint found in both is kept once.
 */
#include "stream/mint_preload.hpp"

namespace quorvel::stream {

runtime::Task<void> preload_metadata_mints(stream::metadata::MintSet& metadata_mints, TokenRowStore& tokens) {
  auto known = co_await metadata_mints.guarded().lock();
  // Tested under the same lock as the inserts, so no other task can add a mint in between.
  if (!known->empty()) co_return;
  auto metadata = co_await tokens.list_metadata_mints();
  if (metadata.ok()) known->insert(metadata->begin(), metadata->end());
  auto traded = co_await tokens.list_trade_mints();
  if (traded.ok()) known->insert(traded->begin(), traded->end());
}

}  // namespace quorvel::stream
