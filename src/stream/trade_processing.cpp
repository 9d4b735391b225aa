#include "stream/trade_processing.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "stream/stream_events.hpp"
#include "stream/stream_message.hpp"
#include "utils/log_text.hpp"
#include "utils/plain_number.hpp"
#include "utils/text.hpp"

namespace quorvel::stream {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::websocket"};

using database::RawTransaction;
using runtime::Task;

bool is_blank(const std::optional<std::string>& text) { return !text || utils::trim(*text).empty(); }

// A token whose metadata cannot name it is not worth storing trades of.
bool has_usable_name(const TokenMetadataFields& row) {
  return !is_blank(row.name) && *row.name != "Unknown" && !is_blank(row.symbol) && *row.symbol != "???";
}

Task<void> apply_migration(const StreamServices& services, const RawTransaction& tx, const std::string& mint8) {
  services.console("🔄 [MIGRATE] Token " + mint8 + " migrated to " + utils::printable(tx.pool) +
                   " - updating initial_bonding_curve_supply");
  auto row = co_await services.tokens->get_token_metadata(tx.mint);
  if (!row.ok() || !row->has_value()) {
    kLog.warn("Cannot update initial_bonding_curve_supply for {} - metadata not found", mint8);
    co_return;
  }
  const auto total_supply = (*row)->total_supply;
  if (!total_supply) {
    kLog.warn("Cannot update initial_bonding_curve_supply for {} - total_supply is None", mint8);
    co_return;
  }
  const double supply = *total_supply - tx.v_tokens_in_bonding_curve;
  services.console("🔄 [MIGRATE] " + mint8 + " - total_supply: " + utils::plain_number(*total_supply) +
                   ", vTokensInBondingCurve: " + utils::plain_number(tx.v_tokens_in_bonding_curve) +
                   ", new_initial_bonding_curve_supply: " + utils::plain_number(supply));
  runtime::Status updated = co_await services.tokens->update_initial_bonding_curve_supply(tx.mint, supply);
  if (!updated.ok()) {
    kLog.warn("Failed to update initial_bonding_curve_supply for {}: {}", mint8, utils::printable(updated.error()));
    co_return;
  }
  services.console("✅ [MIGRATE] Successfully updated initial_bonding_curve_supply for " + mint8);
  runtime::Status invalidated = co_await services.cache->invalidate_cached_token(tx.mint);
  if (!invalidated.ok()) {
    kLog.warn("Failed to invalidate cache for {} after migration: {}", mint8, utils::printable(invalidated.error()));
  }
}

// A failed emission, or none before the shell has published its emitter, is
// not the message's failure.
void emit_event(const StreamServices& services, const char* event, std::string payload) {
  if (services.events) (void)services.events->emit(event, events::JsonText{std::move(payload)});
}

// Both mint sets must hold the mint and its metadata must name the token; a
// mint whose metadata does not is taken out of the metadata set.
Task<bool> admit(const StreamServices& services, const std::string& mint) {
  const bool screened = co_await services.anti_spam_cache->contains(mint);
  if (!screened) co_return false;
  bool valid = false;
  {
    auto known = co_await services.metadata_mints->guarded().lock();
    if (!known->contains(mint)) co_return false;
    auto row = co_await services.tokens->get_token_metadata(mint);
    valid = row.ok() && row->has_value() && has_usable_name(**row);
  }
  if (!valid) {
    co_await services.metadata_mints->erase(mint);
  }
  co_return valid;
}

bool by_developer(const RawTransaction& tx, const std::optional<TokenMetadataFields>& row) {
  return row && row->dev_address && equals_ignoring_ascii_case(tx.trader_public_key, *row->dev_address);
}

double new_dev_holding(const RawTransaction& tx, const TokenMetadataFields& row) {
  const double held = row.dev_initial_buy.value_or(0.0);
  return equals_ignoring_ascii_case(tx.tx_type, "sell") ? std::max(held - tx.token_amount, 0.0)
                                                         : held + tx.token_amount;
}

void announce_dev_action(const StreamServices& services, const RawTransaction& tx, const std::string& dev_address,
                         double holding) {
  services.console("👨💻 [DEV-ACTION] " + utils::short_address(dev_address) + " " +
                   utils::printable(utils::ascii_upper(tx.tx_type)) + " " + utils::plain_number(tx.token_amount) +
                   " tokens (new total: " + utils::plain_number(holding) + ")");
  emit_event(services, kDevActionEvent, dev_action_payload(tx, dev_address, holding));
}

Task<void> invalidate_after_dev_trade(const StreamServices& services, const RawTransaction& tx) {
  runtime::Status invalidated = co_await services.cache->invalidate_after_developer_trade(tx.mint, tx.signature);
  (void)invalidated;
}

void warn_dev_holding_failed(const std::string& mint8, const runtime::Status& updated) {
  kLog.warn("Failed to update dev_initial_buy for {}: {}", mint8, utils::printable(updated.error()));
}

Task<void> track_dev_holding(const StreamServices& services, const RawTransaction& tx, const TokenMetadataFields& row,
                             const std::string& mint8) {
  if (!by_developer(tx, row)) co_return;
  const double holding = new_dev_holding(tx, row);
  runtime::Status updated = co_await services.tokens->update_dev_initial_buy(tx.mint, holding);
  if (!updated.ok()) {
    warn_dev_holding_failed(mint8, updated);
    co_return;
  }
  announce_dev_action(services, tx, *row.dev_address, holding);
  co_await invalidate_after_dev_trade(services, tx);
}

// The developer's action is told once its holding is stored.
Task<void> report_dev_holding(const StreamServices& services, const RawTransaction& tx, const std::string& dev_address,
                              double holding, Task<runtime::Status> updated, const std::string& mint8) {
  const runtime::Status outcome = co_await std::move(updated);
  if (!outcome.ok()) {
    warn_dev_holding_failed(mint8, outcome);
    co_return;
  }
  announce_dev_action(services, tx, dev_address, holding);
}

// The creation block's writes, queued in order and answered later: nothing
// after them on the road reads what they write.
struct QueuedCreationBlock {
  std::optional<Task<runtime::Status>> block_set;
  std::optional<Task<runtime::Status>> counted;
};

// The first block stays, so once the row holds one only a trade in that very
// block can change the count.
QueuedCreationBlock queue_creation_block(const StreamServices& services, const RawTransaction& tx,
                                         const std::optional<TokenMetadataFields>& row) {
  if (!tx.block) return {};
  const std::optional<std::int64_t> known = row ? row->creation_block : std::nullopt;
  if (known && *known != *tx.block) return {};
  QueuedCreationBlock queued;
  if (!known) queued.block_set.emplace(services.tokens->set_creation_block(tx.mint, *tx.block));
  queued.counted.emplace(services.tokens->calculate_bundle_count(tx.mint));
  return queued;
}

Task<void> report_creation_block(QueuedCreationBlock queued, std::string mint8) {
  if (queued.block_set) {
    runtime::Status block_set = co_await std::move(*queued.block_set);
    if (!block_set.ok()) kLog.warn("Failed to set creation_block for {}: {}", mint8, utils::printable(block_set.error()));
  }
  if (queued.counted) {
    runtime::Status counted = co_await std::move(*queued.counted);
    if (!counted.ok()) kLog.warn("Failed to calculate bundle_count for {}: {}", mint8, utils::printable(counted.error()));
  }
}

Task<void> check_own_trades(const StreamServices& services, const RawTransaction& tx) {
  if (!services.own_trades) co_return;
  const auto wallet = services.own_trades->wallet_public_key();
  if (!wallet) co_return;
  runtime::Status buy = co_await services.own_trades->detect_own_buy_transaction(tx, *wallet);
  runtime::Status sell = co_await services.own_trades->process_own_sell_transaction(tx, *wallet);
  (void)buy;
  (void)sell;
}

Task<runtime::Status> migrate(std::shared_ptr<const StreamServices> services, RawTransaction tx) {
  co_await apply_migration(*services, tx, utils::short_address(tx.mint));
  co_return runtime::Status{};
}

Task<void> report_stored(Task<runtime::Status> stored, std::string mint8) {
  const runtime::Status outcome = co_await std::move(stored);
  if (!outcome.ok()) kLog.warn("Failed to insert transaction for {}: {}", mint8, utils::printable(outcome.error()));
}

void announce(const StreamServices& services, const RawTransaction& tx) {
  const bool radar_initialising = services.radar_init_in_progress && services.radar_init_in_progress->load();
  if (!radar_initialising) emit_event(services, kTransactionUpdateEvent, transaction_update_payload(tx));
}

// The holds of a trade's writes: its row and, for the developer's, the new
// holding. None when either cannot be held.
struct HeldWrites {
  std::unique_ptr<WriteHold> row;
  std::unique_ptr<WriteHold> dev_holding;
  double holding = 0.0;
};

std::optional<HeldWrites> hold_writes(const StreamServices& services, const RawTransaction& tx,
                                      const std::optional<TokenMetadataFields>& row) {
  HeldWrites held;
  if (by_developer(tx, row)) {
    held.holding = new_dev_holding(tx, *row);
    held.dev_holding = services.tokens->hold_dev_initial_buy(tx.mint, held.holding);
    if (!held.dev_holding) return std::nullopt;
  }
  held.row = services.transactions->hold(tx);
  if (!held.row) return std::nullopt;
  return held;
}

// The road of a trade whose writes every read takes in as committed from
// here on: only a developer's trade waits for the write worker, so that its
// action is told once the holding is stored, yet before the mint's next
// trade. The row is queued once the radar has its score, which it carries,
// then the developer's holding and the creation block's writes, which recount
// the stored rows, as on the road that waits; the lane settles the other
// outcomes after its next road.
Task<runtime::Status> store_held_trade(const StreamServices& services, RawTransaction tx, std::optional<TokenMetadataFields> row,
                              HeldWrites held, RoadTail& tail) {
  const std::string mint8 = utils::short_address(tx.mint);
  // The radar's record of this trade reads the token afresh.
  if (held.dev_holding) co_await invalidate_after_dev_trade(services, tx);
  announce(services, tx);
  co_await check_own_trades(services, tx);
  co_await hand_held_to_radar(services, tx, tail);
  tail.settling.push_back(report_stored(services.transactions->queue_held(std::move(held.row), tx), mint8));
  std::optional<Task<runtime::Status>> holding_written;
  if (held.dev_holding) {
    holding_written.emplace(
        services.tokens->queue_held_dev_initial_buy(std::move(held.dev_holding), tx.mint, held.holding));
  }
  tail.settling.push_back(report_creation_block(queue_creation_block(services, tx, row), mint8));
  if (holding_written) {
    co_await report_dev_holding(services, tx, *row->dev_address, held.holding, std::move(*holding_written), mint8);
  }
  co_return runtime::Status{};
}

// A trade's road in its lane. Its token's row is read first: a token deleted
// while the trade waited in the lane stores nothing more.
Task<runtime::Status> store_trade(std::shared_ptr<const StreamServices> services, RawTransaction tx,
                         std::shared_ptr<RoadTail> tail) {
  const std::string mint8 = utils::short_address(tx.mint);
  auto read = co_await services->tokens->get_token_metadata(tx.mint);
  std::optional<TokenMetadataFields> row;
  if (read.ok()) {
    if (!read->has_value()) co_return runtime::Status{};
    row = std::move(read).value();
  }
  if (auto held = hold_writes(*services, tx, row)) {
    co_return co_await store_held_trade(*services, std::move(tx), std::move(row), std::move(*held), *tail);
  }
  runtime::Status stored = co_await services->transactions->insert_raw_transaction(tx);
  if (!stored.ok()) co_return runtime::Status::failure("Failed to insert transaction: " + stored.error());
  if (row) co_await track_dev_holding(*services, tx, *row, mint8);
  QueuedCreationBlock creation_block = queue_creation_block(*services, tx, row);
  announce(*services, tx);
  co_await check_own_trades(*services, tx);
  co_await hand_to_radar(*services, tx, *tail);
  // Awaited here: the next trade's road reads the block from the row.
  co_await report_creation_block(std::move(creation_block), mint8);
  co_return runtime::Status{};
}

}  // namespace

namespace {

void take_radar_outcome(RadarTransactions::Handled radar, RoadTail& tail) {
  if (!radar.status.ok()) {
    kLog.warn("❌ Failed to process token transaction for cache: {}", utils::printable(radar.status.error()));
  }
  if (radar.settling) tail.settling.push_back(std::move(*radar.settling));
}

}  // namespace

Task<void> hand_to_radar(const StreamServices& services, const RawTransaction& tx, RoadTail& tail) {
  if (!services.radar) co_return;
  take_radar_outcome(co_await services.radar->process_radar_transaction_queued(tx), tail);
}

Task<void> hand_held_to_radar(const StreamServices& services, RawTransaction& tx, RoadTail& tail) {
  if (!services.radar) co_return;
  RadarTransactions::Handled radar = co_await services.radar->process_held_radar_transaction(tx);
  if (radar.score) tx.comprehensive_score = radar.score;
  take_radar_outcome(std::move(radar), tail);
}

Task<ScreenedMessage> screen_trade_message(std::shared_ptr<const StreamServices> services, const nlohmann::json& message) {
  auto record = read_trade_record(message, services->now_ms());
  if (!record.ok()) {
    kLog.warn("Stream message rejected for {}: {}", utils::short_address(read_text(message, "mint").value_or("unknown")),
              record.error());
    co_return ScreenedMessage{runtime::Status::failure(record.error()), std::nullopt};
  }
  RawTransaction& tx = record.value();
  if (equals_ignoring_ascii_case(tx.tx_type, "migrate")) {
    std::string mint = tx.mint;
    co_return ScreenedMessage{runtime::Status{}, LaneWork{std::move(mint), migrate(services, std::move(tx))}};
  }
  if (!equals_ignoring_ascii_case(tx.tx_type, "buy") && !equals_ignoring_ascii_case(tx.tx_type, "sell")) {
    co_return ScreenedMessage{};
  }
  const bool admitted = co_await admit(*services, tx.mint);
  if (!admitted) co_return ScreenedMessage{};
  std::string mint = tx.mint;
  auto tail = std::make_shared<RoadTail>();
  co_return ScreenedMessage{runtime::Status{}, LaneWork{std::move(mint), store_trade(services, std::move(tx), tail), tail}};
}

}  // namespace quorvel::stream
