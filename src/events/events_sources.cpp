/*
 * Holds the process-wide database reads and balance source for the event emitters, each in its own
 * cell that reads as null until set.
 */
#include "events/events_sources.hpp"

#include "utils/cells.hpp"

namespace quorvel::events {
namespace {

// constinit has the cells ready before any dynamic initialisation runs, so start-up order between
// source files does not matter.
constinit utils::SharedCell<std::shared_ptr<const EventPoolReads>> EVENT_POOL;
constinit utils::SharedCell<std::shared_ptr<const EventBalanceSource>> EVENT_BALANCE_SOURCE;

}  // namespace

// The caller shares ownership, so a pool replaced during a read lives until that pointer is
// dropped.
std::shared_ptr<const EventPoolReads> get_event_pool() { return EVENT_POOL.get().value_or(nullptr); }

void set_event_pool(std::shared_ptr<const EventPoolReads> pool) { EVENT_POOL.set(std::move(pool)); }

std::shared_ptr<const EventBalanceSource> get_event_balance_source() {
  return EVENT_BALANCE_SOURCE.get().value_or(nullptr);
}

void set_event_balance_source(std::shared_ptr<const EventBalanceSource> source) {
  EVENT_BALANCE_SOURCE.set(std::move(source));
}

}  // namespace quorvel::events
