/*
 * Backs the token stream's two store interfaces with one database pool. Plain writes and lookups
 * are coroutines that await the pool. Held writes take two calls: a hold method wraps the pool's
 * hold in an object the stream can carry, and the matching queue method unwraps it and gives it
 * back to the pool with the data. The methods that queue return the pool's task directly, so their
 * work is queued even before that task is awaited.
 */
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

namespace {

// Carries a pool hold through the interface as a WriteHold. It owns the hold, so destroying an
// unused PoolHold destroys the pool's hold with it.
template <class Held>
struct PoolHold final : stream::WriteHold {
  explicit PoolHold(Held held) : held(std::move(held)) {}
  Held held;
};
using HeldTrade = PoolHold<database::DatabasePool::HeldTransaction>;
using HeldRowChange = PoolHold<database::DatabasePool::HeldRowChange>;

}  // namespace

// A trade whose figures would not read back as they are is not held: reads
// wait for its row.
std::unique_ptr<stream::RawTransactionSink::Hold> PoolStreamStore::hold(const database::RawTransaction& tx) {
  if (!figures_read_back_unchanged(tx)) return nullptr;
  auto held = pool_.hold_raw_transaction(tx);
  // The pool may decline to hold; the caller sees the same null as for figures that do not read
  // back.
  if (!held) return nullptr;
  return std::make_unique<HeldTrade>(std::move(*held));
}

// Not a coroutine: the write is queued before the call returns.
runtime::Task<runtime::Status> PoolStreamStore::queue_held(std::unique_ptr<Hold> hold, database::RawTransaction tx) {
  // The cast is unchecked: the hold must be non-null and come from hold() of this class. One from
  // hold_dev_initial_buy has another type and would be undefined behaviour here.
  auto& held = static_cast<HeldTrade&>(*hold);
  return pool_.queue_held_transaction(std::move(held.held), std::move(tx));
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
    // The row is const, and operator[] on a const object needs the key to exist, so the column in
    // kTradeMints must keep the name mint. Rows whose mint is not a string, such as NULL, are
    // skipped.
    if (row["mint"].is_string()) mints.push_back(row["mint"].get<std::string>());
  }
  co_return mints;
}

runtime::Task<runtime::Result<std::optional<stream::TokenMetadataFields>>> PoolStreamStore::get_token_metadata(
    std::string mint) {
  runtime::Result<std::optional<database::RecordMetadata>> row = co_await read_record_metadata(pool_, std::move(mint));
  if (!row.ok()) co_return runtime::Error{row.error()};
  // Two levels are kept apart: a failed read is an error, while a mint without a row is a success
  // holding an empty optional.
  if (!row->has_value()) co_return std::optional<stream::TokenMetadataFields>{};
  database::RecordMetadata& m = **row;
  // Filled by position, so the order must follow the fields of TokenMetadataFields.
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

std::unique_ptr<stream::WriteHold> PoolStreamStore::hold_dev_initial_buy(const std::string& mint, double value) {
  auto held = pool_.hold_dev_initial_buy(mint, value);
  // Null tells the caller that nothing is held, so there is nothing to pass to
  // queue_held_dev_initial_buy.
  if (!held) return nullptr;
  return std::make_unique<HeldRowChange>(std::move(*held));
}

// Not coroutines: the writes are queued before the call returns.
runtime::Task<runtime::Status> PoolStreamStore::queue_held_dev_initial_buy(std::unique_ptr<stream::WriteHold> hold,
                                                                  std::string mint, double value) {
  // As in queue_held, the cast is unchecked; only a non-null hold from hold_dev_initial_buy fits.
  auto& held = static_cast<HeldRowChange&>(*hold);
  return pool_.queue_held_dev_initial_buy(std::move(held.held), std::move(mint), value);
}

runtime::Task<runtime::Status> PoolStreamStore::set_creation_block(std::string mint, std::int64_t block) {
  // The block must not be negative: the cast would turn -1 into 18446744073709551615.
  return pool_.queue_creation_block(std::move(mint), static_cast<std::uint64_t>(block));
}

runtime::Task<runtime::Status> PoolStreamStore::calculate_bundle_count(std::string mint) {
  return pool_.queue_write<database::op::CalculateBundleCount>(std::move(mint));
}

}  // namespace quorvel::stream
