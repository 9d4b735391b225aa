#pragma once

#include <cstddef>
#include <cstdint>

#include <memory>

#include "strategy/buy_candle_book.hpp"
#include "strategy/buy_signal.hpp"
#include "strategy/configured_strategy.hpp"

namespace quorvel::strategy {

class BollingerStrategy final : public ConfiguredStrategy {
 public:
  static constexpr std::size_t kMinCandles = 20;
  static constexpr std::uint64_t kDefaultTimeframeSeconds = 3;

  // `book` keeps the stored trades the buy check or the token cache has read.
  explicit BollingerStrategy(config::StrategyParameters parameters,
                             std::shared_ptr<BuyCandleBook> book = BuyCandleBook::create())
      : ConfiguredStrategy(std::move(parameters)), book_(std::move(book)) {}

  std::string_view name() const override { return "bollinger"; }

  // The buy rule over the token's cached candles, for callers without a
  // database. Once the indicators were computed the answer carries them and
  // the candles, whatever it decided.
  BuySignal should_buy_with_snapshot(const records::TokenData& token) const;
  // The same rule over candles built from the token's stored trades in the
  // stored candle time frame (3 s when none can be read, none in live mode).
  // Every failure is a refusal. The decision comes from the book's kept
  // candles when it holds the token's trades; a refusal carries no candles
  // then.
  runtime::Task<BuySignal> should_buy_with_snapshot(const records::TokenData& token,
                                                    const database::DatabasePool& pool) const;

  runtime::Task<runtime::Result<bool>> should_buy(const records::TokenData& token,
                                         const database::DatabasePool* pool) const override;
  runtime::Task<runtime::Result<SellSignal>> should_sell(const records::TokenData& token,
                                                const PositionState& position) const override;
  runtime::Status validate_config() const override;

 private:
  // The score and market-cap filters that come before any candle is looked at.
  bool passes_entry_filters(const records::TokenData& token) const;

  std::shared_ptr<BuyCandleBook> book_;
};

}  // namespace quorvel::strategy
