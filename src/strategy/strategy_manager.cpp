/*
 * Keeps the registered strategies and the active name behind two separate reader-writer locks, and
 * passes each buy or sell question to the strategy whose name matches. A load builds and validates
 * a complete new list before it takes either lock, then swaps list and name together. A check
 * copies the name, lets go of that lock, and then holds the strategies read lock until the
 * decision is made, because it works through a raw pointer into the list.
 */
#include "strategy/strategy_manager.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"
#include "strategy/bollinger_strategy.hpp"
#include "strategy/strategy_factory.hpp"
#include "utils/console_line.hpp"

namespace quorvel::strategy {

namespace {
const logging::Logger kLog{"quorvel_v2_lib::strategy::strategy_manager"};

// "bollinger" -> "Bollinger", as the strategy is named in messages.
std::string title(std::string_view name) {
  std::string out(name);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char may hold for non-ASCII bytes.
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

const TradingStrategy* find_strategy(const std::vector<std::unique_ptr<TradingStrategy>>& strategies,
                                     std::string_view name) {
  // The first match wins, so of two strategies with the same name the one registered earlier
  // decides.
  const auto it = std::find_if(strategies.begin(), strategies.end(), [&](const auto& s) { return s->name() == name; });
  return it == strategies.end() ? nullptr : it->get();
}
}  // namespace

StrategyManager::StrategyManager(std::shared_ptr<const database::DatabasePool> pool) : pool_(std::move(pool)) {}

// `config` is taken by reference and read again after the lock waits, so it must outlive the
// awaited call.
runtime::Task<runtime::Status> StrategyManager::load_strategies(const config::TradingConfiguration& config) {
  // Name order, so that "bollinger" comes before "macd_score" and the
  // registry is the same for the same configuration.
  std::vector<const std::pair<const std::string, config::StrategyParameters>*> entries;
  for (const auto& entry : config.strategies) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

  Strategies loaded;
  for (const auto* entry : entries) {
    auto strategy = make_strategy(entry->first, entry->second);
    // An unknown type does not fail the load. If it is also the active name, the later checks find
    // no strategy and answer with no buy and no sell.
    if (!strategy) {
      kLog.warn("⚠️ Unknown strategy type: {}", entry->first);
      continue;
    }
    const runtime::Status valid = strategy->validate_config();
    if (!valid.ok()) {
      kLog.error("❌ Failed to validate {} strategy config: {}", title(strategy->name()), valid.error());
      co_return valid;
    }
    loaded.push_back(std::move(strategy));
  }

  // The strategies lock is taken first and kept while the name changes, so a check that has read
  // the new name also finds the new list.
  auto strategies = co_await strategies_.write();
  // The write lock has waited for running checks to finish, so no strategy is cleaned up or freed
  // in the middle of a decision.
  for (const auto& replaced : *strategies) replaced->cleanup();
  *strategies = std::move(loaded);
  auto active = co_await active_strategy_.write();
  *active = config.active_strategy;
  kLog.info("✅ Active strategy set to: {}", config.active_strategy);
  co_return runtime::Status{};
}

runtime::Task<void> StrategyManager::add_strategy(std::unique_ptr<TradingStrategy> strategy) {
  auto strategies = co_await strategies_.write();
  strategies->push_back(std::move(strategy));
}

runtime::Task<std::string> StrategyManager::active_lookup_name() const {
  std::string name = co_await active_strategy();
  // Only the lookup is translated; active_strategy() goes on returning the stored text.
  if (name == kLegacyBollingerName) name = "bollinger";
  co_return name;
}

runtime::Task<runtime::Result<BuySignal>> StrategyManager::check_buy_signal(const records::TokenData& token) const {
  const std::string name = co_await active_lookup_name();
  // Held across the awaited decision below, since `strategy` points into this list and a load
  // would free it.
  const auto strategies = co_await strategies_.read();
  const TradingStrategy* strategy = find_strategy(*strategies, name);
  if (strategy == nullptr) {
    utils::print_console_line(fmt::format("⚠️ Active strategy '{}' not found, defaulting to NO BUY", name));
    co_return BuySignal{};
  }
  // Bollinger is asked through its own call, which yields a whole BuySignal; should_buy yields
  // just a bool, so for the others the two optional fields stay empty.
  if (const auto* bollinger = strategy->as<BollingerStrategy>(); bollinger != nullptr) {
    if (!pool_) co_return bollinger->should_buy_with_snapshot(token);
    BuySignal signal = co_await bollinger->should_buy_with_snapshot(token, *pool_);
    co_return signal;
  }
  runtime::Result<bool> decided = co_await strategy->should_buy(token, pool_.get());
  if (!decided.ok()) co_return runtime::Error{decided.error()};
  co_return BuySignal{decided.value(), std::nullopt, std::nullopt};
}

runtime::Task<runtime::Result<SellSignal>> StrategyManager::check_sell_signal(const records::TokenData& token,
                                                                     const PositionState& position) const {
  const std::string name = co_await active_lookup_name();
  const auto strategies = co_await strategies_.read();
  const TradingStrategy* strategy = find_strategy(*strategies, name);
  // A missing strategy is an ordinary answer, not an error: the default SellSignal has should_sell
  // false, so the caller is not told to exit.
  if (strategy == nullptr) {
    kLog.warn("Active strategy '{}' not found, defaulting to NO SELL", name);
    co_return SellSignal{};
  }
  runtime::Result<SellSignal> decided = co_await strategy->should_sell(token, position);
  co_return decided;
}

runtime::Task<std::string> StrategyManager::active_strategy() const {
  const auto active = co_await active_strategy_.read();
  co_return *active;
}

runtime::Task<std::vector<std::string>> StrategyManager::strategy_names() const {
  const auto strategies = co_await strategies_.read();
  std::vector<std::string> names;
  // Copied into strings under the lock, so the result stays valid after a load has freed the
  // strategies.
  for (const auto& strategy : *strategies) names.emplace_back(strategy->name());
  co_return names;
}

}  // namespace quorvel::strategy
