#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "cache/token_sources.hpp"
#include "database/database.hpp"

namespace quorvel::cache {

// The newest stored trades of one mint that this store reads: a limit of
// its own, not the pool's.
inline constexpr std::uint64_t kConnectionTradesReadPerMint = 10'000;

// The token cache's reads served by one database connection on the
// blocking pool, one call at a time, for as long as there is no pool.
class DatabaseTokenStore final : public TokenStoreReads {
 public:
  explicit DatabaseTokenStore(std::shared_ptr<database::Database> db);

  runtime::Task<runtime::Result<std::optional<database::RecordMetadata>>> get_record_metadata(std::string mint) const override;
  runtime::Task<runtime::Result<std::vector<database::TokenMetadata>>> get_all_token_metadata() const override;
  runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> get_transactions_by_mint(
      std::string mint) const override;
  runtime::Task<runtime::Result<std::vector<database::StoredToken>>> get_stored_tokens(
      std::vector<std::string> mints) const override;
  runtime::Task<runtime::Result<std::vector<std::string>>> mints_with_stored_transactions(
      std::vector<std::string> mints) const override;
  runtime::Task<runtime::Result<std::optional<nlohmann::json>>> get_custom_config(std::string key) const override;

 private:
  template <class F>
  auto run(F f) const;

  std::shared_ptr<database::Database> db_;
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

}  // namespace quorvel::cache
