#include "records/trade_status_order.hpp"

#include <string>

#include "records/trade_record.hpp"

namespace quorvel::records {
namespace {

int status_rank(const std::string& status) {
  if (status == "open") return 1;
  if (status == "partial") return 2;
  return 3;
}

}  // namespace

bool trades_by_status_and_date(const TradeRecord& a, const TradeRecord& b) {
  const int ra = status_rank(a.status);
  const int rb = status_rank(b.status);
  if (ra != rb) return ra < rb;
  // Every status of the last rank by its close, so that a status other than
  // "closed" there ("stemps") keeps the order consistent.
  if (ra == 3) return a.closeDate.value_or(0) > b.closeDate.value_or(0);
  return a.openDate > b.openDate;
}

}  // namespace quorvel::records
