#include "stream/message_processing.hpp"

#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "stream/frame_sieve.hpp"
#include "stream/metadata/metadata_uri.hpp"
#include "stream/screening.hpp"
#include "stream/stream_message.hpp"
#include "stream/trade_processing.hpp"
#include "utils/log_text.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::stream {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::websocket"};

using nlohmann::json;

stream::metadata::NewToken new_token(const json& message, std::string mint) {
  stream::metadata::NewToken token;
  token.mint = std::move(mint);
  token.uri = stream::metadata::extract_metadata_uri(message);
  stream::metadata::TokenCreationValues& values = token.values;
  values.dev_address = read_wallet(message);
  values.mayhem_mode = read_flag(message, "mayhemMode");
  values.total_supply = read_number(message, "supply");
  values.dev_initial_buy = read_number(message, "initialBuy");
  values.initial_price = read_sol_price(message);
  if (values.total_supply && values.dev_initial_buy) {
    values.initial_bonding_curve_supply = *values.total_supply - *values.dev_initial_buy;
  }
  return token;
}

// Tells how the creation's write ended.
bool told_stored(const StreamServices& services, const runtime::Status& stored, const database::RawTransaction& tx) {
  if (!stored.ok()) {
    kLog.warn("Failed to insert create transaction for {}: {}", utils::short_address(tx.mint),
              utils::printable(stored.error()));
    return false;
  }
  services.console("✅ [CREATE-TX] Inserted create transaction for dev " + utils::short_address(tx.trader_public_key) +
                   " with " + utils::plain_number(tx.token_amount) + " tokens");
  return true;
}

runtime::Task<void> tell_stored(std::shared_ptr<const StreamServices> services, runtime::Task<runtime::Status> stored,
                                database::RawTransaction tx) {
  (void)told_stored(*services, co_await std::move(stored), tx);
}

// A creation held for reads as stored goes to the radar before its row is
// queued, with the score the radar gives it.
runtime::Task<runtime::Status> store_creation(std::shared_ptr<const StreamServices> services, database::RawTransaction tx,
                                     std::shared_ptr<RoadTail> tail) {
  if (auto held = services->transactions->hold(tx)) {
    co_await hand_held_to_radar(*services, tx, *tail);
    runtime::Task<runtime::Status> stored = services->transactions->queue_held(std::move(held), tx);
    tail->settling.push_back(tell_stored(services, std::move(stored), std::move(tx)));
    co_return runtime::Status{};
  }
  const runtime::Status stored = co_await services->transactions->insert_raw_transaction(tx);
  if (told_stored(*services, stored, tx)) co_await hand_to_radar(*services, tx, *tail);
  co_return runtime::Status{};
}

// The creation's own transaction is stored in its lane; the gate starts here,
// in arrival order, since its clone check compares the token with the others.
runtime::Task<ScreenedMessage> screen_creation(std::shared_ptr<const StreamServices> services, const json& message) {
  if (auto rejection = security_rejection(message)) {
    services->console(*rejection);
    co_return ScreenedMessage{};
  }
  auto mint = read_text(message, "mint");
  if (!mint) co_return ScreenedMessage{};
  auto record = read_creation_record(message, services->now_ms());
  if (!record) {
    kLog.warn("Stream message rejected for {}: {}", utils::short_address(*mint), record.error());
    co_return ScreenedMessage{runtime::Status::failure(record.error()), std::nullopt};
  }
  ScreenedMessage screened;
  if (*record) {
    auto tail = std::make_shared<RoadTail>();
    screened.work = LaneWork{*mint, store_creation(services, std::move(**record), tail), tail};
  }
  services->gate->start(new_token(message, std::move(*mint)));
  co_return screened;
}

// The largest members of the service's frames, which nothing here reads:
// left out of the frame's document, which is built for every frame kept.
bool read_member(int depth, json::parse_event_t event, json& parsed) {
  if (depth != 1 || event != json::parse_event_t::key) return true;
  const auto& key = parsed.get_ref<const std::string&>();
  return key != "postBalances" && key != "preBalances" && key != "tradersInvolved" && key != "breakdown";
}

bool counted_unread(StreamStatistics& statistics, FrameUse use) {
  if (use == FrameUse::UnusedKind) ++statistics.unused_events;
  if (use == FrameUse::OtherVenue) ++statistics.other_venues;
  return use != FrameUse::Read;
}

// An answer of the service itself, not an event: told once, not stored.
bool told_service_answer(StreamStatistics& statistics, const json& message, const std::string& text) {
  if (!message.is_object() || (!message.contains("message") && !message.contains("error"))) return false;
  ++statistics.service_answers;
  if (statistics.answers_told.first_time(text)) {
    kLog.warn("Token stream service answered: {}", utils::first_characters(text, 300));
  }
  return true;
}

// Quote units never go into a SOL figure: a frame whose quote's worth in SOL
// it does not tell is left out.
bool left_out_unpriced(StreamStatistics& statistics, const json& message) {
  const auto quote = foreign_quote_mint(message);
  if (!quote || sol_per_quote_unit(message)) return false;
  ++statistics.unpriced_quotes;
  if (statistics.quote_mints_told.first_time(*quote)) {
    kLog.info("Frames quoted in {} carry no SOL price: left out of every SOL figure (first: token {})",
              utils::printable(*quote), utils::short_address(read_text(message, "mint").value_or("unknown")));
  }
  return true;
}

}  // namespace

runtime::Task<ScreenedMessage> screen_stream_message(std::shared_ptr<const StreamServices> services, std::string text) {
  if (counted_unread(*services->statistics, sift_frame(text))) co_return ScreenedMessage{};
  json message;
  try {
    message = json::parse(text, read_member);
  } catch (const json::exception& e) {  // a number out of range is no parse_error
    co_return ScreenedMessage{runtime::Status::failure(std::string("Failed to parse JSON: ") + e.what()), std::nullopt};
  }
  const auto kind = message_kind(message);
  if (!kind && told_service_answer(*services->statistics, message, text)) co_return ScreenedMessage{};
  if (kind && left_out_unpriced(*services->statistics, message)) co_return ScreenedMessage{};
  if (kind && equals_ignoring_ascii_case(*kind, "create")) co_return co_await screen_creation(std::move(services), message);
  co_return co_await screen_trade_message(std::move(services), message);
}

runtime::Task<runtime::Status> process_stream_message(const StreamServices& services, std::string text) {
  // Not owned: the message ends before this call returns.
  std::shared_ptr<const StreamServices> borrowed(std::shared_ptr<const StreamServices>{}, &services);
  ScreenedMessage screened = co_await screen_stream_message(std::move(borrowed), std::move(text));
  if (!screened.status.ok() || !screened.work) co_return screened.status;
  runtime::Status handled = co_await std::move(screened.work->road);
  if (screened.work->tail) co_await settle(*screened.work->tail);
  co_return handled;
}

}  // namespace quorvel::stream
