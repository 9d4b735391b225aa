/*
 * Keeps, for each mint, the time until which its sales are held back, in one process-wide map
 * behind a mutex. A pause is stored as its end time and dropped by the first query after it has
 * run out, so no timer is needed.
 */
#include "trading/orders/sale_pause.hpp"

#include <map>
#include <mutex>

#include "runtime/synced_clock.hpp"

namespace quorvel::trading {
namespace {

struct Pauses {
  std::mutex mutex;
  std::map<std::string, std::int64_t> until;  // by mint
};

Pauses& pauses() {
  static Pauses kept;
  return kept;
}

}  // namespace

bool refused_for_funds(std::string_view error) {
  return error.find("JUPITER_ERROR_1") != std::string_view::npos ||
         error.find("JUPITER_ERROR_2") != std::string_view::npos ||
         error.find("Insufficient funds") != std::string_view::npos;
}

std::optional<std::int64_t> sale_paused_for(const std::string& mint) {
  Pauses& p = pauses();
  std::lock_guard lock(p.mutex);
  const auto found = p.until.find(mint);
  if (found == p.until.end()) return std::nullopt;
  const std::int64_t left = found->second - runtime::synced_now_ms();
  // Rounds up to whole seconds, so a pause with 1 ms left still reads as 1 and not as 0: (1 + 999)
  // / 1000 = 1.
  if (left > 0) return (left + 999) / 1000;
  p.until.erase(found);
  return std::nullopt;
}

void pause_sales(const std::string& mint) {
  Pauses& p = pauses();
  std::lock_guard lock(p.mutex);
  p.until.insert_or_assign(mint, runtime::synced_now_ms() + kSalePauseMs);
}

void end_sale_pause(const std::string& mint) {
  Pauses& p = pauses();
  std::lock_guard lock(p.mutex);
  p.until.erase(mint);
}

}  // namespace quorvel::trading
