#include "cache/database_token_store.hpp"

#include "runtime/blocking.hpp"

namespace quorvel::cache {

DatabaseTokenStore::DatabaseTokenStore(std::shared_ptr<database::Database> db) : db_(std::move(db)) {}

// The reads hand back this task rather than await it, so no capturing closure
// is built inside a co_await expression.
template <class F>
auto DatabaseTokenStore::run(F f) const {
  return runtime::spawn_blocking([db = db_, mutex = mutex_, f = std::move(f)]() mutable {
    std::lock_guard lock(*mutex);
    return f(*db);
  });
}

runtime::Task<runtime::Result<std::optional<database::RecordMetadata>>> DatabaseTokenStore::get_record_metadata(
    std::string mint) const {
  return run([mint = std::move(mint)](database::Database& db) -> runtime::Result<std::optional<database::RecordMetadata>> {
    auto row = db.get_token_metadata(mint);
    if (!row.ok()) return runtime::Error{row.error()};
    if (!row->has_value()) return std::optional<database::RecordMetadata>{};
    return std::optional<database::RecordMetadata>(**row);
  });
}

runtime::Task<runtime::Result<std::vector<database::TokenMetadata>>> DatabaseTokenStore::get_all_token_metadata() const {
  return run([](database::Database& db) { return db.get_all_token_metadata(); });
}

runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> DatabaseTokenStore::get_transactions_by_mint(
    std::string mint) const {
  return run([mint = std::move(mint)](database::Database& db) {
    return db.get_transactions_by_mint(mint, kConnectionTradesReadPerMint, std::nullopt);
  });
}

runtime::Task<runtime::Result<std::vector<database::StoredToken>>> DatabaseTokenStore::get_stored_tokens(
    std::vector<std::string> mints) const {
  return run([mints = std::move(mints)](database::Database& db) { return db.get_stored_tokens(mints, kConnectionTradesReadPerMint); });
}

runtime::Task<runtime::Result<std::vector<std::string>>> DatabaseTokenStore::mints_with_stored_transactions(
    std::vector<std::string> mints) const {
  return run([mints = std::move(mints)](database::Database& db) { return db.mints_with_transactions(mints); });
}

runtime::Task<runtime::Result<std::optional<nlohmann::json>>> DatabaseTokenStore::get_custom_config(std::string key) const {
  return run([key = std::move(key)](database::Database& db) -> runtime::Result<std::optional<nlohmann::json>> {
    auto rows = db.execute_custom_query("SELECT config FROM custom_configs WHERE key = ?1", {key},
                                        database::QueryAccess::ReadOnly);
    if (!rows.ok()) return runtime::Result<std::optional<nlohmann::json>>::failure(rows.error());
    if (rows.value().empty()) return std::optional<nlohmann::json>{};
    const auto& config = rows.value().front().at("config");
    if (!config.is_string()) return std::optional<nlohmann::json>{};
    auto parsed = nlohmann::json::parse(config.get<std::string>(), nullptr, false);
    if (parsed.is_discarded()) return runtime::Result<std::optional<nlohmann::json>>::failure("Stored config is not JSON: " + key);
    return std::optional<nlohmann::json>(std::move(parsed));
  });
}

}  // namespace quorvel::cache
