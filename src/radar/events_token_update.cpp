/*
 * Sends one token record to the emitter as a single event: the record is serialised straight into
 * the event's text with the synced clock's time, then emitted. The flag is read first, so nothing
 * is serialised while the radar initialises.
 */
#include "radar/events_token_update.hpp"

#include "radar/radar_init_flags.hpp"
#include "radar/radar_token_json.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/json/writer.hpp"

namespace quorvel::radar {

runtime::Task<runtime::Status> emit_individual_token_update(const events::EventEmitter& events, const records::TokenData& token) {
  if (radar::RADAR_INIT_IN_PROGRESS.load()) co_return runtime::Status{};
  // Written straight as text: the stream sends one for every stored trade.
  events::JsonText record;
  utils::json::TextWriter w(record.text);
  // The writer fills record.text, so this must stay ahead of the emit.
  radar::write_radar_token_update(w, token, runtime::synced_now_ms());
  if (auto sent = events.emit("individual-token-update", record); !sent.ok()) {
    co_return runtime::Status::failure("Failed to emit individual token update: " + sent.error());
  }
  co_return runtime::Status{};
}

}  // namespace quorvel::radar
