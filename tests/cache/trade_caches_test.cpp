/*
 * Checks the in-memory caches kept for trades. TradingCache holds one entry per trade id, built by
 * the first insert and moved by later price updates, next to a bounded queue of updates;
 * TradingCacheOpenTrades drives both through the shared trading_cache(). TradeMonitorCache holds
 * plain numbers by key, limited in age and in count, and is tested on a clock moved by hand.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "cache/open_trade_cache.hpp"
#include "cache/trade_monitor_cache.hpp"
#include "cache/trading_cache.hpp"
#include "runtime/clock.hpp"

namespace quorvel::cache {
namespace {

records::TradeRecord trade_at(double buy_price) {
  records::TradeRecord trade;
  trade.id = "T1";
  trade.mint = "Mint";
  trade.status = "open";
  trade.mode = "simulation";
  trade.buyPrice = buy_price;
  trade.amountSOL = 2.0;
  trade.openDate = 1'700'000'000'000;
  return trade;
}

TEST(TradingCache, InsertBuildsTheEntryOnceFromTheTrade) {
  TradingCache cache;
  const auto entry = cache.insert("T1", trade_at(0.5));
  // Current and peak price start at the buy price, and change and profit at zero.
  EXPECT_EQ(entry, (TradeCacheEntry{"T1", "Mint", "open", "simulation", 0.5, 2.0, 0.5, 0.0, 0.0, 0.5,
                                    1'700'000'000'000}));
  auto other = trade_at(9.0);
  other.status = "closed";
  // A second insert under the same id returns the existing entry and ignores the new trade, so
  // price and peak gathered so far are not reset.
  EXPECT_EQ(cache.insert("T1", other), entry);
  EXPECT_EQ(cache.get("T1"), entry);
  EXPECT_FALSE(cache.get("T2"));
}

TEST(TradingCache, RetainKeepsOnlyTheNamedEntries) {
  TradingCache cache;
  for (const char* id : {"T1", "T2", "T3"}) cache.insert(id, trade_at(0.5));
  // Naming an id that has no entry, like T9, does not create one.
  cache.retain({"T2", "T9"});
  EXPECT_FALSE(cache.get("T1"));
  EXPECT_TRUE(cache.get("T2"));
  EXPECT_FALSE(cache.get("T3"));
  EXPECT_FALSE(cache.get("T9"));
}

TEST(TradingCache, PriceUpdatesMoveChangePnlAndPeak) {
  struct Case {
    double buy_price;
    double price;
    double change, pnl, max_price;
  };
  // Profit is the SOL amount times the change: 2 SOL at +50 % gives 1.0. A buy price of zero would
  // mean a division by zero, so change, profit and peak stay as they were.
  const Case cases[] = {
      {0.5, 0.75, 50.0, 1.0, 0.75},
      {0.5, 0.25, -50.0, -1.0, 0.5},  // the peak never falls
      {0.0, 0.25, 0.0, 0.0, 0.0},     // no buy price: only the price moves
  };
  for (const auto& c : cases) {
    TradingCache cache;
    cache.insert("T1", trade_at(c.buy_price));
    const auto moved = cache.update_price("T1", c.price);
    EXPECT_FALSE(cache.update_price("missing", c.price));
    const auto entry = cache.get("T1");
    EXPECT_EQ(moved, entry);
    ASSERT_TRUE(entry);
    EXPECT_DOUBLE_EQ(entry->current_price, c.price);
    EXPECT_DOUBLE_EQ(entry->change_percent, c.change);
    EXPECT_DOUBLE_EQ(entry->pnl, c.pnl);
    EXPECT_DOUBLE_EQ(entry->max_price, c.max_price);
    EXPECT_FALSE(cache.get("missing"));
  }
}

TEST(TradingCache, ThePoolsPriceRefreshEntersMovesAndQueuesTheTrade) {
  TradingCacheOpenTrades open_trades;
  auto trade = trade_at(0.5);
  // The shared cache outlives this test. The queue's length in the id grows with each run until
  // the queue is full, so a repeated run does not meet the earlier entry.
  trade.id = "refresh-" + std::to_string(trading_cache().queued_updates().size());
  open_trades.apply_price(trade, 0.75);
  auto again = trade;
  again.buyPrice = 9.0;
  open_trades.apply_price(again, 1.0);  // the entry already there is kept
  const auto entry = trading_cache().get(trade.id);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->buy_price, 0.5);
  EXPECT_DOUBLE_EQ(entry->change_percent, 100.0);
  EXPECT_DOUBLE_EQ(entry->pnl, 2.0);
  EXPECT_EQ(entry->max_price, 1.0);
  const auto queued = trading_cache().queued_updates();
  // Earlier updates may be queued already, so the two of this test are read from the back; the
  // check keeps size() - 2 from wrapping round.
  ASSERT_GE(queued.size(), 2u);
  EXPECT_EQ(queued[queued.size() - 2], (TradeCacheUpdate{trade.id, 0.75, 50.0, 1.0}));
  EXPECT_EQ(queued.back(), (TradeCacheUpdate{trade.id, 1.0, 100.0, 2.0}));
}

TEST(TradingCache, UpdateQueueKeepsTheNewestInOrder) {
  TradingCache cache;
  // Two updates more than the limit push out T0 and T1, so T2 becomes the oldest.
  for (std::size_t i = 0; i < kTradeUpdateQueueLimit + 2; ++i)
    cache.push_update({"T" + std::to_string(i), static_cast<double>(i), 0.0, 0.0});
  const auto queued = cache.queued_updates();
  ASSERT_EQ(queued.size(), kTradeUpdateQueueLimit);
  EXPECT_EQ(queued.front().trade_id, "T2");
  EXPECT_EQ(queued.back().trade_id, "T" + std::to_string(kTradeUpdateQueueLimit + 1));
}

TEST(TradeMonitorCache, ValuesReplaceExpireAndAreBounded) {
  runtime::ManualClock clock;
  TradeMonitorCache cache(3, std::chrono::seconds(3'600));
  cache.insert("max_change_T1", 12.5);
  cache.insert("max_change_T1", 20.0);
  EXPECT_EQ(cache.get("max_change_T1"), 20.0);
  EXPECT_FALSE(cache.get("max_change_T9"));
  // One second before its lifetime of 3,600 s ends the value is still there; at exactly 3,600 s it
  // is gone.
  clock.advance(std::chrono::seconds(3'599));
  EXPECT_EQ(cache.get("max_change_T1"), 20.0);
  clock.advance(std::chrono::seconds(1));
  EXPECT_FALSE(cache.get("max_change_T1"));

  // Four keys in a cache for three push out the first one inserted.
  for (const char* key : {"a", "b", "c", "d"}) cache.insert(key, 1.0);
  EXPECT_FALSE(cache.get("a"));
  EXPECT_TRUE(cache.get("d"));
}

}  // namespace
}  // namespace quorvel::cache
