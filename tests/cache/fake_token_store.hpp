#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cache/token_sources.hpp"
#include "runtime/time.hpp"

namespace quorvel::testing {

// Stored metadata and trades in memory, with failures by mint.
class FakeTokenStore final : public cache::TokenStoreReads {
 public:
  std::vector<database::TokenMetadata> metadata;
  // Rows the full metadata read lists that are gone by any later read.
  std::vector<database::TokenMetadata> gone_after_list;
  std::map<std::string, std::vector<database::RawTransaction>> transactions;
  std::map<std::string, std::string> metadata_failures;
  std::map<std::string, std::string> transaction_failures;
  std::optional<std::string> all_metadata_failure;
  std::optional<nlohmann::json> macd_record;
  mutable std::atomic<int> all_metadata_reads{0};
  mutable std::atomic<int> stored_mints_reads{0};
  mutable std::atomic<int> transaction_reads{0};
  mutable std::atomic<int> stored_token_reads{0};
  // The full metadata read takes this long (on the runtime's clock).
  runtime::Clock::duration all_metadata_delay{};
  // Each read of a mint's trades takes this long.
  runtime::Clock::duration transactions_delay{};

  runtime::Task<runtime::Result<std::optional<database::RecordMetadata>>> get_record_metadata(std::string mint) const override {
    if (auto f = metadata_failures.find(mint); f != metadata_failures.end())
      co_return runtime::Result<std::optional<database::RecordMetadata>>::failure(f->second);
    for (const auto& row : metadata)
      if (row.mint == mint) co_return std::optional<database::RecordMetadata>(row);
    co_return std::optional<database::RecordMetadata>{};
  }

  runtime::Task<runtime::Result<std::vector<database::TokenMetadata>>> get_all_token_metadata() const override {
    ++all_metadata_reads;
    if (all_metadata_delay > runtime::Clock::duration{}) co_await runtime::sleep_for(all_metadata_delay);
    if (all_metadata_failure) co_return runtime::Result<std::vector<database::TokenMetadata>>::failure(*all_metadata_failure);
    auto listed = metadata;
    listed.insert(listed.end(), gone_after_list.begin(), gone_after_list.end());
    co_return listed;
  }

  runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> get_transactions_by_mint(
      std::string mint) const override {
    ++transaction_reads;
    if (transactions_delay > runtime::Clock::duration{}) co_await runtime::sleep_for(transactions_delay);
    if (auto f = transaction_failures.find(mint); f != transaction_failures.end())
      co_return runtime::Result<std::vector<database::RawTransaction>>::failure(f->second);
    const auto it = transactions.find(mint);
    co_return it == transactions.end() ? std::vector<database::RawTransaction>{} : it->second;
  }

  // Fails as a whole when any of the mints' reads fails.
  runtime::Task<runtime::Result<std::vector<database::StoredToken>>> get_stored_tokens(
      std::vector<std::string> mints) const override {
    ++stored_token_reads;
    std::vector<database::StoredToken> stored;
    for (const auto& mint : mints) {
      if (metadata_failures.contains(mint) || transaction_failures.contains(mint))
        co_return runtime::Result<std::vector<database::StoredToken>>::failure("a read of the batch failed");
      database::StoredToken token;
      for (const auto& row : metadata)
        if (row.mint == mint) token.metadata = row;
      if (const auto it = transactions.find(mint); it != transactions.end()) token.transactions = it->second;
      stored.push_back(std::move(token));
    }
    co_return stored;
  }

  // Fails as a whole when any of the mints' trade reads fails.
  runtime::Task<runtime::Result<std::vector<std::string>>> mints_with_stored_transactions(
      std::vector<std::string> mints) const override {
    ++stored_mints_reads;
    if (transactions_delay > runtime::Clock::duration{}) co_await runtime::sleep_for(transactions_delay);
    std::vector<std::string> stored;
    for (const auto& mint : mints) {
      if (auto f = transaction_failures.find(mint); f != transaction_failures.end())
        co_return runtime::Result<std::vector<std::string>>::failure(f->second);
      const auto it = transactions.find(mint);
      if (it != transactions.end() && !it->second.empty()) stored.push_back(mint);
    }
    co_return stored;
  }

  runtime::Task<runtime::Result<std::optional<nlohmann::json>>> get_custom_config(std::string) const override {
    co_return macd_record;
  }

  void add_token(const std::string& mint, std::optional<std::string> symbol, std::vector<database::RawTransaction> txs) {
    database::TokenMetadata row;
    row.mint = mint;
    row.symbol = std::move(symbol);
    metadata.push_back(row);
    transactions[mint] = std::move(txs);
  }
};

inline database::RawTransaction trade(const std::string& mint, std::string type, double sol, double price,
                                      std::int64_t timestamp, std::string trader = "Trader1") {
  database::RawTransaction tx;
  tx.signature = mint + std::to_string(timestamp) + type + trader;
  tx.mint = mint;
  tx.trader_public_key = std::move(trader);
  tx.tx_type = std::move(type);
  tx.sol_amount = sol;
  tx.token_amount = price > 0.0 ? sol / price : 0.0;
  tx.price = price;
  tx.timestamp = timestamp;
  return tx;
}

}  // namespace quorvel::testing
