#include "stream/pool_stream_store.hpp"

#include <utility>

#include "database/pool/kept_reads.hpp"

namespace quorvel::stream {
namespace {

constexpr database::ConstantSql kTradeMints = "SELECT DISTINCT mint FROM trades";

}  // namespace

runtime::Task<runtime::Status> PoolStreamStore::insert_raw_transaction(const database::RawTransaction& tx) {
  co_return co_await pool_.insert_raw_transaction(tx);
}

runtime::Task<runtime::Result<std::vector<std::string>>> PoolStreamStore::list_metadata_mints() {
  co_return co_await pool_.list_metadata_mints();
}

runtime::Task<runtime::Result<std::vector<std::string>>> PoolStreamStore::list_trade_mints() {
  const runtime::Result<std::vector<nlohmann::json>> rows = co_await pool_.execute_custom_query(kTradeMints, {});
  if (!rows.ok()) co_return runtime::Error{rows.error()};
  std::vector<std::string> mints;
  mints.reserve(rows->size());
  for (const auto& row : rows.value()) {
    if (row["mint"].is_string()) mints.push_back(row["mint"].get<std::string>());
  }
  co_return mints;
}

runtime::Task<runtime::Result<std::optional<stream::TokenMetadataFields>>> PoolStreamStore::get_token_metadata(
    std::string mint) {
  runtime::Result<std::optional<database::RecordMetadata>> row = co_await read_record_metadata(pool_, std::move(mint));
  if (!row.ok()) co_return runtime::Error{row.error()};
  if (!row->has_value()) co_return std::optional<stream::TokenMetadataFields>{};
  database::RecordMetadata& m = **row;
  co_return std::optional<stream::TokenMetadataFields>(stream::TokenMetadataFields{
      std::move(m.name), std::move(m.symbol), std::move(m.dev_address), m.total_supply, m.dev_initial_buy,
      m.creation_block});
}

runtime::Task<runtime::Status> PoolStreamStore::update_initial_bonding_curve_supply(std::string mint, double value) {
  co_return co_await pool_.write<database::op::UpdateInitialBondingCurveSupply>(std::move(mint), value);
}

runtime::Task<runtime::Status> PoolStreamStore::update_dev_initial_buy(std::string mint, double value) {
  co_return co_await pool_.write<database::op::UpdateDevInitialBuy>(std::move(mint), value);
}

// Not coroutines: the writes are queued before the call returns.
runtime::Task<runtime::Status> PoolStreamStore::set_creation_block(std::string mint, std::int64_t block) {
  return pool_.queue_write<database::op::SetCreationBlock>(std::move(mint), static_cast<std::uint64_t>(block));
}

runtime::Task<runtime::Status> PoolStreamStore::calculate_bundle_count(std::string mint) {
  return pool_.queue_write<database::op::CalculateBundleCount>(std::move(mint));
}

}  // namespace quorvel::stream
