// The six trading strategies, their buy signals and the rug checks they share.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/token_data.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::strategy {

// Where an open trade stands when its strategy is asked about an exit.
struct PositionState {
  double current_profit_pct = 0.0;
  double peak_profit_pct = 0.0;
  // Time since the trade opened; absent where the open time is unknown.
  std::optional<std::int64_t> held_ms;
};

struct SellSignal {
  bool should_sell = false;
  std::string reason;  // why, when it sells

  bool operator==(const SellSignal&) const = default;
};

// One way of choosing buys and exits. The decisions read only the token's
// record (and the position), so stored records replayed without a database
// get the same answers as live ones.
class TradingStrategy {
 public:
  virtual ~TradingStrategy() = default;

  virtual std::string_view name() const = 0;

  // The concrete strategy behind the interface, or null when it is another.
  template <class T>
  T* as() {
    return dynamic_cast<T*>(this);
  }
  template <class T>
  const T* as() const {
    return dynamic_cast<const T*>(this);
  }

  // `pool` may be null. The token must outlive the awaited call.
  virtual runtime::Task<runtime::Result<bool>> should_buy(const records::TokenData& token,
                                                 const database::DatabasePool* pool) const = 0;
  virtual runtime::Task<runtime::Result<SellSignal>> should_sell(const records::TokenData& token,
                                                        const PositionState& position) const = 0;

  // Parameters a strategy cannot work with. Every reader falls back to its
  // built-in value, so unless a strategy says otherwise any set will do.
  virtual runtime::Status validate_config() const { return {}; }

  // Called when the strategy is taken out of use; the built-in ones hold
  // nothing beyond their parameters.
  virtual void cleanup() {}
};

}  // namespace quorvel::strategy
