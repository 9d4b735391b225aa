/*
 * Keeps a multiset of trade ids under one mutex, one entry per living mark, so a trade marked
 * twice stays marked until both marks are gone.
 */
#include "trading/sell/unrecorded_sales.hpp"

#include <mutex>
#include <set>
#include <utility>

namespace quorvel::trading {
namespace {

std::mutex marks_mutex;
std::multiset<std::string, std::less<>> marked;

}  // namespace

UnrecordedSale::UnrecordedSale(std::string trade_id) : trade_id_(std::move(trade_id)) {
  std::lock_guard lock(marks_mutex);
  marked.insert(trade_id_);
}

UnrecordedSale::UnrecordedSale(UnrecordedSale&& other) noexcept : trade_id_(std::move(other.trade_id_)) {
  // A moved-from string may keep its text; without this both destructors would erase an entry.
  other.trade_id_.clear();
}

UnrecordedSale::~UnrecordedSale() {
  if (trade_id_.empty()) return;
  std::lock_guard lock(marks_mutex);
  // Erasing by iterator removes one entry; erasing by key would drop the trade's other marks too.
  marked.erase(marked.find(trade_id_));
}

bool has_unrecorded_sale(const std::string& trade_id) {
  std::lock_guard lock(marks_mutex);
  return marked.contains(trade_id);
}

}  // namespace quorvel::trading
