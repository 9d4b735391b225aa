/*
 * Parses one stream message and routes it by kind: creations go to process_creation, the rest to
 * process_trade_message. A creation passes the security screening, is stored and shown to the
 * radar when it carries a transaction record, and then starts the new-token gate with the values
 * read by new_token. Storage and radar failures are logged and do not stop the gate. The tasks
 * hold references, so services must outlive the returned task.
 */
#include "websocket/message_processing.hpp"

#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "metadata/metadata_uri.hpp"
#include "utils/log_text.hpp"
#include "utils/plain_number.hpp"
#include "websocket/screening.hpp"
#include "websocket/stream_message.hpp"
#include "websocket/trade_processing.hpp"

namespace quorvel::websocket {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::websocket"};

using nlohmann::json;

metadata::NewToken new_token(const json& message, std::string mint) {
  metadata::NewToken token;
  token.mint = std::move(mint);
  token.uri = metadata::extract_metadata_uri(message);
  metadata::TokenCreationValues& values = token.values;
  values.dev_address = read_text(message, "traderPublicKey");
  values.mayhem_mode = read_flag(message, "mayhemMode");
  values.total_supply = read_number(message, "supply");
  values.dev_initial_buy = read_number(message, "initialBuy");
  values.initial_price = read_number(message, "price");
  // Both values must be present: a supply of 1000 and an initial buy of 50 leave 950; otherwise
  // the field is not set here.
  if (values.total_supply && values.dev_initial_buy) {
    values.initial_bonding_curve_supply = *values.total_supply - *values.dev_initial_buy;
  }
  return token;
}

runtime::Task<Status> process_creation(const StreamServices& services, const json& message) {
  // A rejected creation counts as handled: the reason goes to the console, nothing is stored and
  // the gate is not started.
  if (auto rejection = security_rejection(message)) {
    services.console(*rejection);
    co_return Status{};
  }
  auto mint = read_text(message, "mint");
  if (!mint) co_return Status{};
  auto record = read_creation_record(message, services.now_ms());
  if (!record) {
    kLog.warn("Stream message rejected for {}: {}", utils::short_address(*mint), record.error());
    co_return Status::failure(record.error());
  }
  // The result holds an optional: an error has ended the message above, while an empty record
  // merely skips storing and still starts the gate.
  if (*record) {
    const database::RawTransaction& tx = **record;
    Status stored = co_await services.transactions->insert_raw_transaction(tx);
    if (!stored.ok()) {
      kLog.warn("Failed to insert create transaction for {}: {}", utils::short_address(*mint),
                utils::printable(stored.error()));
    } else {
      services.console("✅ [CREATE-TX] Inserted create transaction for dev " +
                       utils::short_address(tx.trader_public_key) + " with " + utils::plain_number(tx.token_amount) +
                       " tokens");
      if (services.radar) {
        Status radar = co_await services.radar->process_radar_transaction(tx);
        if (!radar.ok()) {
          kLog.warn("❌ Failed to process token transaction for cache: {}", utils::printable(radar.error()));
        }
      }
    }
  }
  // The mint is moved out here, after its last use in the warnings above.
  services.gate->start(new_token(message, std::move(*mint)));
  co_return Status{};
}

}  // namespace

runtime::Task<Status> process_stream_message(const StreamServices& services, std::string text) {
  json message;
  try {
    message = json::parse(text);
  } catch (const json::exception& e) {  // a number out of range is no parse_error
    co_return Status::failure(std::string("Failed to parse JSON: ") + e.what());
  }
  const auto kind = message_kind(message);
  if (kind && equals_ignoring_ascii_case(*kind, "create")) co_return co_await process_creation(services, message);
  co_return co_await process_trade_message(services, message);
}

}  // namespace quorvel::websocket
