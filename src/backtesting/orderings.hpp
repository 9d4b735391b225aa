#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace quorvel::cache {
struct TokenData;
}
namespace quorvel::database {
struct RawTransaction;
}
namespace quorvel::modules {
struct TradeRecord;
}
namespace quorvel::strategy {
struct ScamCheckTransaction;
}

// The named orderings of the program's in-memory lists. Each is a `before`
// predicate for a stable sort, so elements it does not separate keep their
// input order. Floating-point keys that are not numbers stand after every
// number (greatest first) and equal one another.
namespace quorvel::backtesting {

struct BacktestResult;

bool results_by_total_pnl(const BacktestResult& a, const BacktestResult& b);
bool results_by_win_rate(const BacktestResult& a, const BacktestResult& b);
bool results_by_sharpe_ratio(const BacktestResult& a, const BacktestResult& b);
bool results_by_profit_factor(const BacktestResult& a, const BacktestResult& b);

bool tokens_by_score(const cache::TokenData& a, const cache::TokenData& b);
bool tokens_by_total_volume(const cache::TokenData& a, const cache::TokenData& b);
bool tokens_by_last_transaction(const cache::TokenData& a, const cache::TokenData& b);  // latest first

// Open, then partial, then every other status; open and partial trades by
// opening, closed ones by closing (none counting as 0), newest first.
bool trades_by_status_and_date(const modules::TradeRecord& a, const modules::TradeRecord& b);

// Oldest first, on records or on pointers to them.
struct TransactionsByTime {
  bool operator()(const database::RawTransaction& a, const database::RawTransaction& b) const;
  bool operator()(const database::RawTransaction* a, const database::RawTransaction* b) const {
    return (*this)(*a, *b);
  }
};
inline constexpr TransactionsByTime transactions_by_time{};

struct ScamTradesByTime {
  bool operator()(const strategy::ScamCheckTransaction& a, const strategy::ScamCheckTransaction& b) const;
  bool operator()(const strategy::ScamCheckTransaction* a, const strategy::ScamCheckTransaction* b) const {
    return (*this)(*a, *b);
  }
};
inline constexpr ScamTradesByTime scam_trades_by_time{};

bool times_ascending(std::int64_t a, std::int64_t b);
bool balances_descending(double a, double b);

using ResultOrdering = bool (*)(const BacktestResult&, const BacktestResult&);
using TokenOrdering = bool (*)(const cache::TokenData&, const cache::TokenData&);

// "pnl", "sharpe", "win_rate" or "profit_factor", exactly; any other name
// fails with "Unknown sort metric: {name}".
Result<ResultOrdering> result_ordering_for(const std::string& name);

// The radar's `sort_by`, exactly: "total_volume", "last_transaction", else
// (absent or any other text) by score.
TokenOrdering radar_ordering_for(const std::optional<std::string>& sort_by);

}  // namespace quorvel::backtesting
