/*
 * Remembers which trades are being sold by a close, so that a sale reported later can be matched
 * to its trade. A `CloseSale` object registers its mint and trade for its lifetime and may add a
 * signature, which outlives it in a bounded list. The lookup tries signatures first and running
 * closes second; one mutex guards both collections.
 */
#include "trading/own_tx_detector/close_sales.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace quorvel::trading::own_tx_detector {
namespace {

// The stream reports a sale within moments; older signatures are let go.
constexpr std::size_t kRememberedSignatures = 1024;

struct Registry {
  std::mutex mutex;
  // A multimap, because two trades of one mint can be selling at once.
  std::multimap<std::string, std::string> selling;  // mint -> trade id
  std::deque<std::pair<std::string, std::string>> signed_sales;  // signature -> trade id
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

CloseSale::CloseSale(std::string mint, std::string trade_id) : mint_(std::move(mint)), trade_id_(std::move(trade_id)) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.selling.emplace(mint_, trade_id_);
}

CloseSale::~CloseSale() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto [from, to] = r.selling.equal_range(mint_);
  // Finds this object's own entry; erasing by mint alone would also drop other closes of the same
  // token that are still running.
  const auto mine = std::find_if(from, to, [&](const auto& entry) { return entry.second == trade_id_; });
  if (mine != to) r.selling.erase(mine);
}

void CloseSale::record_signature(const std::string& signature) const {
  if (signature.empty()) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.signed_sales.emplace_back(signature, trade_id_);
  if (r.signed_sales.size() > kRememberedSignatures) r.signed_sales.pop_front();
}

std::optional<std::string> close_sale_trade(const std::string& mint, const std::string& signature) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Searched from the newest entry back, as a reported sale is most likely a recent one.
  const auto sold = std::find_if(r.signed_sales.rbegin(), r.signed_sales.rend(),
                                 [&](const auto& entry) { return entry.first == signature; });
  if (sold != r.signed_sales.rend()) return sold->second;
  const auto selling = r.selling.find(mint);
  if (selling != r.selling.end()) return selling->second;
  return std::nullopt;
}

}  // namespace quorvel::trading::own_tx_detector
