#include "database/transaction_orderings.hpp"

#include "database/raw_transaction.hpp"

namespace quorvel::database {

// The stored time: `timestamp_ms` is a copy the listings fill for display,
// which records built elsewhere leave 0.
bool TransactionsByTime::operator()(const RawTransaction& a, const RawTransaction& b) const {
  return a.timestamp < b.timestamp;
}

}  // namespace quorvel::database
