#pragma once

namespace quorvel::database {

struct RawTransaction;

// Oldest first, on records or on pointers to them; a `before` predicate for
// a stable sort.
struct TransactionsByTime {
  bool operator()(const RawTransaction& a, const RawTransaction& b) const;
  bool operator()(const RawTransaction* a, const RawTransaction* b) const { return (*this)(*a, *b); }
};
inline constexpr TransactionsByTime transactions_by_time{};

}  // namespace quorvel::database
