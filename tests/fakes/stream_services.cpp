#include "fakes/stream_services.hpp"

#include <nlohmann/json.hpp>

#include "runtime/spawn.hpp"
#include "utils/json/number_text.hpp"

namespace quorvel::fakes {

using database::RawTransaction;
using runtime::Task;
using stream::TokenMetadataFields;

stream::StreamServices FakeStreamBackend::services() {
  auto self = shared_from_this();
  stream::StreamServices s;
  s.transactions = std::shared_ptr<stream::RawTransactionSink>(self, this);
  s.tokens = std::shared_ptr<stream::TokenRowStore>(self, this);
  s.cache = std::shared_ptr<stream::TokenCacheInvalidation>(self, this);
  s.radar = std::shared_ptr<stream::RadarTransactions>(self, this);
  s.own_trades = std::shared_ptr<stream::OwnTradeDetection>(self, this);
  s.events = std::shared_ptr<const events::EventEmitter>(self, this);
  s.gate = std::shared_ptr<stream::NewTokenGate>(self, this);
  s.anti_spam_cache = &anti_spam_cache;
  s.metadata_mints = &metadata_mints;
  s.radar_init_in_progress = &radar_init_in_progress;
  s.now_ms = [self] { return self->now_ms.load(); };
  s.console = [self](const std::string& line) {
    std::lock_guard lock(self->mutex_);
    self->console_.push_back(line);
  };
  return s;
}

void FakeStreamBackend::gate_admits(std::string mint, TokenMetadataFields row) {
  std::lock_guard lock(mutex_);
  gate_rows_[std::move(mint)] = std::move(row);
}

void FakeStreamBackend::put_row(std::string mint, TokenMetadataFields row) {
  std::lock_guard lock(mutex_);
  rows_[std::move(mint)] = std::move(row);
}

void FakeStreamBackend::remove_row(const std::string& mint) {
  std::lock_guard lock(mutex_);
  rows_.erase(mint);
}

void FakeStreamBackend::mark(const std::string& mint) {
  // Message processing never holds a set across a creation, so the sets are
  // free here; a test that holds one itself gets the marking a moment later.
  auto anti_spam = anti_spam_cache.guarded().try_lock();
  auto known = metadata_mints.guarded().try_lock();
  if (anti_spam && known) {
    (*anti_spam)->insert(mint);
    (*known)->insert(mint);
    return;
  }
  anti_spam.reset();
  known.reset();
  runtime::spawn([](std::shared_ptr<FakeStreamBackend> self, std::string m) -> Task<void> {
    co_await self->anti_spam_cache.insert(m);
    co_await self->metadata_mints.insert(m);
  }(shared_from_this(), mint));
}

void FakeStreamBackend::fail(std::string operation, std::string error) {
  std::lock_guard lock(mutex_);
  failures_[std::move(operation)] = std::move(error);
}

std::vector<RawTransaction> FakeStreamBackend::inserted() const {
  std::lock_guard lock(mutex_);
  return inserted_;
}

std::vector<std::string> FakeStreamBackend::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::size_t FakeStreamBackend::inserted_count() const {
  std::lock_guard lock(mutex_);
  return inserted_.size();
}

std::vector<FakeStreamBackend::Event> FakeStreamBackend::events(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_) {
    if (name.empty() || e.name == name) out.push_back(e);
  }
  return out;
}

std::vector<std::string> FakeStreamBackend::console() const {
  std::lock_guard lock(mutex_);
  return console_;
}

std::vector<std::string> FakeStreamBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<stream::metadata::NewToken> FakeStreamBackend::gate_starts() const {
  std::lock_guard lock(mutex_);
  return gate_starts_;
}

std::vector<RawTransaction> FakeStreamBackend::radar_calls() const {
  std::lock_guard lock(mutex_);
  return radar_;
}

std::optional<TokenMetadataFields> FakeStreamBackend::row(const std::string& mint) const {
  std::lock_guard lock(mutex_);
  auto it = rows_.find(mint);
  if (it == rows_.end()) return std::nullopt;
  return it->second;
}

std::size_t FakeStreamBackend::metadata_reads() const {
  std::lock_guard lock(mutex_);
  return metadata_reads_;
}

runtime::Status FakeStreamBackend::outcome(const std::string& operation) const {
  auto it = failures_.find(operation);
  if (it == failures_.end()) return {};
  return runtime::Status::failure(it->second);
}

runtime::Status FakeStreamBackend::record_call(const std::string& operation, const std::string& mint, const std::string& value) {
  std::lock_guard lock(mutex_);
  calls_.push_back(operation + " " + mint + (value.empty() ? "" : " " + value));
  if (operation.starts_with("update_") || operation == "set_creation_block" || operation == "calculate_bundle_count") {
    writes_.push_back(calls_.back());
  }
  return outcome(operation);
}

runtime::Status FakeStreamBackend::record_insert(const RawTransaction& tx) {
  std::lock_guard lock(mutex_);
  runtime::Status result = outcome("insert_raw_transaction");
  writes_.push_back("insert " + tx.signature +
                    (tx.comprehensive_score ? " " + utils::json::number_text(*tx.comprehensive_score) : ""));
  if (result.ok()) inserted_.push_back(tx);
  return result;
}

Task<runtime::Status> FakeStreamBackend::insert_raw_transaction(const RawTransaction& tx) { co_return record_insert(tx); }

std::unique_ptr<stream::WriteHold> FakeStreamBackend::hold(const RawTransaction&) {
  if (!holds_writes) return nullptr;
  return std::make_unique<stream::WriteHold>();
}

std::unique_ptr<stream::WriteHold> FakeStreamBackend::hold_dev_initial_buy(const std::string& mint, double value) {
  if (!holds_writes) return nullptr;
  std::lock_guard lock(mutex_);
  rows_[mint].dev_initial_buy = value;
  return std::make_unique<stream::WriteHold>();
}

Task<stream::RadarTransactions::Handled> FakeStreamBackend::process_held_radar_transaction(const RawTransaction& tx) {
  runtime::Status status = co_await process_radar_transaction(tx);
  co_return Handled{std::move(status), std::nullopt, radar_score};
}

Task<runtime::Result<std::vector<std::string>>> FakeStreamBackend::list_metadata_mints() {
  std::lock_guard lock(mutex_);
  runtime::Status result = outcome("list_metadata_mints");
  if (!result.ok()) co_return runtime::Result<std::vector<std::string>>::failure(result.error());
  co_return listed_metadata_mints;
}

Task<runtime::Result<std::vector<std::string>>> FakeStreamBackend::list_trade_mints() {
  std::lock_guard lock(mutex_);
  runtime::Status result = outcome("list_trade_mints");
  if (!result.ok()) co_return runtime::Result<std::vector<std::string>>::failure(result.error());
  co_return listed_trade_mints;
}

Task<runtime::Result<std::optional<TokenMetadataFields>>> FakeStreamBackend::get_token_metadata(std::string mint) {
  using Out = runtime::Result<std::optional<TokenMetadataFields>>;
  std::lock_guard lock(mutex_);
  ++metadata_reads_;
  runtime::Status result = outcome("get_token_metadata");
  if (!result.ok()) co_return Out::failure(result.error());
  auto it = rows_.find(mint);
  if (it == rows_.end()) co_return Out(std::nullopt);
  co_return Out(it->second);
}

Task<runtime::Status> FakeStreamBackend::update_initial_bonding_curve_supply(std::string mint, double value) {
  co_return record_call("update_initial_bonding_curve_supply", mint, utils::json::number_text(value));
}

Task<runtime::Status> FakeStreamBackend::update_dev_initial_buy(std::string mint, double value) {
  runtime::Status result = record_call("update_dev_initial_buy", mint, utils::json::number_text(value));
  if (result.ok()) {
    std::lock_guard lock(mutex_);
    rows_[mint].dev_initial_buy = value;
  }
  co_return result;
}

namespace {
Task<runtime::Status> answered(runtime::Status outcome) { co_return outcome; }
}  // namespace

// Recorded at the call, as the pool queues them.
Task<runtime::Status> FakeStreamBackend::queue_held(std::unique_ptr<stream::WriteHold>, RawTransaction tx) {
  return answered(record_insert(tx));
}

Task<runtime::Status> FakeStreamBackend::queue_held_dev_initial_buy(std::unique_ptr<stream::WriteHold>, std::string mint,
                                                           double value) {
  return answered(record_call("update_dev_initial_buy", mint, utils::json::number_text(value)));
}

Task<runtime::Status> FakeStreamBackend::set_creation_block(std::string mint, std::int64_t block) {
  runtime::Status result = record_call("set_creation_block", mint, std::to_string(block));
  if (result.ok()) {
    std::lock_guard lock(mutex_);
    auto it = rows_.find(mint);
    if (it != rows_.end() && !it->second.creation_block) it->second.creation_block = block;
  }
  return answered(std::move(result));
}

Task<runtime::Status> FakeStreamBackend::calculate_bundle_count(std::string mint) {
  return answered(record_call("calculate_bundle_count", mint));
}

Task<runtime::Status> FakeStreamBackend::invalidate_cached_token(std::string mint) {
  co_return record_call("invalidate_cached_token", mint);
}

Task<runtime::Status> FakeStreamBackend::process_radar_transaction(const RawTransaction& tx) {
  std::lock_guard lock(mutex_);
  radar_.push_back(tx);
  runtime::Status result = outcome("process_radar_transaction");
  if (result.ok()) {
    events_.push_back({"individual-token-update", nlohmann::json{{"mint", tx.mint}, {"signature", tx.signature}}.dump()});
  }
  co_return result;
}

std::optional<std::string> FakeStreamBackend::wallet_public_key() {
  std::lock_guard lock(mutex_);
  return wallet;
}

Task<runtime::Status> FakeStreamBackend::detect_own_buy_transaction(const RawTransaction& tx, const std::string& wallet_key) {
  co_return record_call("detect_own_buy_transaction", tx.mint, wallet_key);
}

Task<runtime::Status> FakeStreamBackend::process_own_sell_transaction(const RawTransaction& tx, const std::string& wallet_key) {
  co_return record_call("process_own_sell_transaction", tx.mint, wallet_key);
}

runtime::Status FakeStreamBackend::emit(std::string_view event, const nlohmann::json& payload) const {
  return emit(event, events::JsonText{payload.dump()});
}

runtime::Status FakeStreamBackend::emit(std::string_view event, const events::JsonText& payload) const {
  std::lock_guard lock(mutex_);
  runtime::Status result = outcome("emit");
  if (result.ok()) events_.push_back({std::string(event), payload.text});
  return result;
}

void FakeStreamBackend::start(stream::metadata::NewToken token) {
  std::optional<TokenMetadataFields> admitted;
  {
    std::lock_guard lock(mutex_);
    gate_starts_.push_back(token);
    auto it = gate_rows_.find(token.mint);
    if (it != gate_rows_.end()) {
      admitted = it->second;
      rows_[token.mint] = it->second;
    }
  }
  if (admitted) mark(token.mint);
}

}  // namespace quorvel::fakes
