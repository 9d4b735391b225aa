#pragma once

#include <memory>
#include <utility>

#include "cache/token_sources.hpp"

namespace quorvel::strategy {

// The token cache's reads through `reads`, with each of its reads of a mint's
// stored trades offered to the buy check's books: the stream's record updates
// make one at a token's first trade, so the tokens the stream follows are
// kept before the check first looks at them. A buying pass's check that its
// candidates have stored trades is then answered from the books.
class TradeReadsFeedingBooks final : public cache::TokenStoreReads {
 public:
  explicit TradeReadsFeedingBooks(std::shared_ptr<const cache::TokenStoreReads> reads) : reads_(std::move(reads)) {}

  runtime::Task<runtime::Result<std::optional<database::RecordMetadata>>> get_record_metadata(std::string mint) const override {
    return reads_->get_record_metadata(std::move(mint));
  }
  runtime::Task<runtime::Result<std::vector<database::TokenMetadata>>> get_all_token_metadata() const override {
    return reads_->get_all_token_metadata();
  }
  runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> get_transactions_by_mint(
      std::string mint) const override;
  runtime::Task<runtime::Result<std::vector<database::StoredToken>>> get_stored_tokens(
      std::vector<std::string> mints) const override {
    return reads_->get_stored_tokens(std::move(mints));
  }
  // Asks `reads` only of the mints no book knows to have trades.
  runtime::Task<runtime::Result<std::vector<std::string>>> mints_with_stored_transactions(
      std::vector<std::string> mints) const override;
  runtime::Task<runtime::Result<std::optional<nlohmann::json>>> get_custom_config(std::string key) const override {
    return reads_->get_custom_config(std::move(key));
  }

 private:
  std::shared_ptr<const cache::TokenStoreReads> reads_;
};

}  // namespace quorvel::strategy
