/*
 * Keeps the process-wide emitter in a shared cell; a cell never set and one set to null both read
 * as null.
 */
#include "events/event_emitter.hpp"

#include "utils/cells.hpp"

namespace quorvel::events {

namespace {
constinit utils::SharedCell<std::shared_ptr<const EventEmitter>> EVENT_EMITTER;
}  // namespace

std::shared_ptr<const EventEmitter> get_event_emitter() { return EVENT_EMITTER.get().value_or(nullptr); }

void set_event_emitter(std::shared_ptr<const EventEmitter> emitter) { EVENT_EMITTER.set(std::move(emitter)); }

}  // namespace quorvel::events
