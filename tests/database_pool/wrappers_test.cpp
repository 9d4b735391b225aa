/*
 * Checks the pool methods that combine several operations or wrap one with extra work. The
 * composite reads run against a scripted worker, which shows which operations were sent, in what
 * order, and where a failure stops them. The take-profit step is checked for its effect on the
 * row, the open-trade cache and the announced events, and with a stub pool for a writer that is
 * gone or drops its answer. The remaining tests use the PoolTest database and compare the stored
 * columns.
 */
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "config/trading_configuration.hpp"
#include "database/pool/follow_up_services.hpp"
#include "pool_fixture.hpp"
#include "support/recording_trade_cache.hpp"

namespace quorvel::database::testing {
namespace {

// A read worker that notes each operation's number and fails the ones it
// is told to, answering the rest with empty values.
class ScriptedReads {
 public:
  // The receiver is moved into the thread's own lambda, which is mutable because serve needs to
  // change it. The thread captures this, so the object must stay where it was built.
  ScriptedReads(DatabasePool::Channel::Receiver rx, std::vector<std::size_t> failing)
      : failing_(std::move(failing)), thread_([this, rx = std::move(rx)]() mutable { serve(rx); }) {}
  // The join returns only after recv_blocking gives nothing, so the pool holding the sending end
  // must be destroyed first; otherwise this waits forever.
  ~ScriptedReads() { thread_.join(); }

  // Returns a copy made under the lock, since the worker thread may still be adding numbers.
  std::vector<std::size_t> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void serve(DatabasePool::Channel::Receiver& rx) {
    while (std::optional<DbOperation> operation = rx.recv_blocking()) {
      {
        // The number is noted before the reply is sent, so a caller that has its answer will find
        // its operation in seen(). The lock is released before replying.
        std::lock_guard lock(mutex_);
        seen_.push_back(operation->index());
      }
      const bool fail = std::find(failing_.begin(), failing_.end(), operation->index()) != failing_.end();
      std::visit(
          [&](auto& o) {
            // Operations without a reply member are noted but get no answer. For the others the
            // reply's own type decides what an empty answer is: a plain success for void, a
            // default-built T otherwise.
            if constexpr (requires { o.reply; }) {
              using T = typename decltype(o.reply)::value_type;
              if (fail) {
                (void)o.reply.send(runtime::Result<T>::failure("scripted failure"));
              } else if constexpr (std::is_void_v<T>) {
                (void)o.reply.send(runtime::Result<T>{});
              } else {
                (void)o.reply.send(runtime::Result<T>(T{}));
              }
            }
          },
          *operation);
    }
  }

  std::vector<std::size_t> failing_;
  mutable std::mutex mutex_;
  std::vector<std::size_t> seen_;
  // Must stay the last member: members are built in declaration order, and the thread uses the
  // list, the mutex and the vector as soon as it starts.
  std::thread thread_;
};

TEST(ScriptedPoolWrappers, CompositeReadsStopAtTheFirstFailure) {
  runtime::ScopedRuntime scoped;
  constexpr std::size_t kListTrades = operation_number<op::ListTrades>;
  constexpr std::size_t kEnrich = operation_number<op::EnrichTradesWithScores>;
  constexpr std::size_t kGlobal = operation_number<op::GetGlobalTradingConfig>;
  // The table below also uses the bare numbers 18 and 31. Pinning these three makes the build fail
  // if their numbers shift.
  static_assert(kListTrades == 29 && kEnrich == 34 && kGlobal == 17);
  struct Case {
    const char* label;
    std::vector<std::size_t> failing;
    bool list_trades;  // else load_trading_configuration
    std::vector<std::size_t> sent;
    bool ok;
  };
  // A failed listing sends 29 alone, while a failed enrichment has already sent 29 and 34. The
  // scripted listing is empty, yet enrichment is still asked for.
  const Case cases[] = {
      {"list_trades", {}, true, {kListTrades, kEnrich}, true},
      {"list_trades whose listing fails", {kListTrades}, true, {kListTrades}, false},
      {"list_trades whose enrichment fails", {kEnrich}, true, {kListTrades, kEnrich}, false},
      {"configuration", {}, false, {kGlobal, 18, 31}, true},
      {"configuration whose global read fails", {kGlobal}, false, {kGlobal}, false},
  };
  for (const auto& c : cases) {
    // Both are declared outside the inner block so that they outlive the pool: the write channel
    // keeps its receiver, and the scripted worker is joined only after the pool is gone.
    std::optional<DatabasePool::Channel::Receiver> write_rx;
    std::optional<ScriptedReads> reads;
    {
      auto [write_tx, w] = DatabasePool::Channel::make();
      auto [read_tx, r] = DatabasePool::Channel::make();
      write_rx.emplace(std::move(w));
      // Built in place because ScriptedReads holds a mutex and can be neither copied nor moved.
      reads.emplace(std::move(r), c.failing);
      const DatabasePool pool(std::move(write_tx), std::move(read_tx));
      bool ok = false;
      if (c.list_trades) {
        const auto listed = runtime::block_on(pool.list_trades());
        ok = listed.ok();
        if (!ok) {
          EXPECT_EQ(listed.error(), "scripted failure") << c.label;
        }
      } else {
        const auto loaded = runtime::block_on(pool.load_trading_configuration());
        ok = loaded.ok();
        if (!ok) {
          EXPECT_EQ(loaded.error(), "scripted failure") << c.label;
        }
      }
      EXPECT_EQ(ok, c.ok) << c.label;
    }
    // Copied out before reset, which joins the thread and destroys the list.
    const auto seen = reads->seen();
    reads.reset();
    EXPECT_EQ(seen, c.sent) << c.label;
  }
}

class WrappersTest : public PoolTest {};

class TakeProfitStepWrapperTest : public WrappersTest {
 protected:
  void SetUp() override {
    WrappersTest::SetUp();
    set_open_trade_cache(cache_);
  }
  void TearDown() override {
    // Takes the cache out before the base fixture is torn down, the reverse of the order in SetUp.
    set_open_trade_cache(nullptr);
    WrappersTest::TearDown();
  }
  std::shared_ptr<quorvel::testing::RecordingTradeCache> cache_ =
      std::make_shared<quorvel::testing::RecordingTradeCache>();
};

// With a stored price of 0.015 the cache gets 0.015; with a stored price of 0 it gets the sale's
// own 0.02. Step s1 sells 50 percent of 100 tokens, so 50.0 remain and the trade is partial, with
// s2 still pending.
TEST_F(TakeProfitStepWrapperTest, TheStepMovesTheCachedPriceAndAnnouncesTheTradeAsReadBack) {
  struct Case {
    const char* stored_price;
    double cached;
  };
  const auto events = record_events();
  int next = 0;
  for (const Case& c : {Case{"0.015", 0.015}, Case{"0", 0.02}}) {
    SCOPED_TRACE(c.stored_price);
    const std::string id = "T" + std::to_string(++next);
    insert_trade(id, {{"mint", "'Mint" + id + "'"},
                      {"take_profit_mode", "'partial_steps'"},
                      {"steps_json", R"('[{"id":"s1","profit_pct_target":50,"sell_percentage":50,"status":"pending"},)"
                                     R"({"id":"s2","profit_pct_target":90,"sell_percentage":100,"status":"pending"}]')"},
                      {"original_token_amount", "100"},
                      {"remaining_token_amount", "100"},
                      {"current_price", c.stored_price}});
    const runtime::Status recorded = run(pool_->execute_take_profit_step(TakeProfitSale{id, "s1", 0.02, 1.0, "{}", 0.001}));
    ASSERT_TRUE(recorded.ok()) << recorded.error();
    EXPECT_EQ(column(id, "status || '/' || remaining_token_amount"), "'partial/50.0'");
    // back() on an empty vector is undefined, so the test has to stop here if nothing was applied.
    ASSERT_FALSE(cache_->applied().empty());
    EXPECT_EQ(cache_->applied().back(), std::make_pair(id, c.cached));
    ASSERT_TRUE(eventually([&] {
      for (const auto& sent : events->sent()) {
        // An event carries either ready text or a JSON value, so both are brought to text. The id
        // is searched with its quotes, so T1 would not match inside T10.
        const std::string payload = sent.is_text ? sent.text : sent.value.dump();
        if (sent.event == "trade-update" && payload.find('"' + id + '"') != std::string::npos) return true;
      }
      return false;
    }));
  }
}

TEST(PoolTakeProfitStep, AGoneOrDroppingWriterIsReportedInTheStepsOwnWords) {
  runtime::ScopedRuntime scoped;
  const TakeProfitSale sale{"T1", "s1", 0.02, 1.0, std::nullopt, std::nullopt};
  StubPool closed;
  // Without a receiver the operation cannot be delivered at all. The dropping stub below takes the
  // operation but never answers it, which gives the other message.
  closed.write_rx.reset();
  EXPECT_EQ(runtime::block_on(closed.pool().execute_take_profit_step(sale)).error(), "Database pool disconnected");
  StubPool dropping;
  dropping.drop_writes();
  EXPECT_EQ(runtime::block_on(dropping.pool().execute_take_profit_step(sale)).error(),
            "ExecuteTakeProfitStep response dropped");
}

TEST_F(WrappersTest, TradingConfigurationFallsBackToTheBuiltInDefaults) {
  // All three tables are emptied so that no stored row can supply any part of the configuration.
  sql("DELETE FROM global_trading_config; DELETE FROM active_strategy; DELETE FROM strategy_configs;");
  const auto loaded = run(pool_->load_trading_configuration());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const config::TradingConfiguration defaults = config::default_strategy_configs();
  EXPECT_EQ(loaded->global_config, config::GlobalTradingConfig{});
  EXPECT_EQ(loaded->active_strategy, "rsi");
  EXPECT_EQ(loaded->strategies, defaults.strategies);
}

TEST_F(WrappersTest, RealBuyCorrectsTheStoredPurchase) {
  insert_trade("T1", {{"signature", "'SIM'"}});
  ASSERT_TRUE(run(pool_->update_trade_after_real_buy("T1", "BUY-SIG", 0.002, 500.0, 1.1)).ok());
  // In SQLite joining with NULL gives NULL, so this one comparison also fails if any of the
  // columns was left unset.
  EXPECT_EQ(column("T1", "buy_price || '/' || original_token_amount || '/' || remaining_token_amount || '/' || "
                         "amount_sol || '/' || signature"),
            "'0.002/500.0/500.0/1.1/BUY-SIG'");
}

TEST_F(WrappersTest, RealSellClosesTheTradeInItsOwnColumnsAndKeepsTheBuySignature) {
  insert_trade("T1", {{"signature", "'BUY-SIG'"}});
  ASSERT_TRUE(run(pool_->update_trade_after_real_sell("T1", "SELL-SIG", 0.02, 1.9, 0.9, 90.0)).ok());
  // The profit of 0.9 is expected in three columns and the 90.0 percent in two. The signature is
  // still that of the buy; SELL-SIG does not replace it.
  EXPECT_EQ(column("T1", "status || '/' || sell_price || '/' || total_sold_sol || '/' || pnl || '/' || realized_pnl "
                         "|| '/' || net_pnl || '/' || change_pct || '/' || final_change_pct || '/' || signature"),
            "'closed/0.02/1.9/0.9/0.9/0.9/90.0/90.0/BUY-SIG'");
  EXPECT_NE(column("T1", "close_date"), "NULL");
  EXPECT_NE(column("T1", "close_reason"), "NULL");
}

TEST_F(WrappersTest, RealSellLeavesATradeClosedMeanwhileAsItWas) {
  insert_trade("T1", {{"status", "'closed'"}, {"sell_price", "0.5"}, {"close_reason", "'Take Profit'"}});
  // The call answers ok even though the trade was already closed, so only the unchanged price and
  // reason show that the sale was not written.
  ASSERT_TRUE(run(pool_->update_trade_after_real_sell("T1", "SELL-SIG", 0.02, 1.9, 0.9, 90.0)).ok());
  EXPECT_EQ(column("T1", "sell_price || '/' || close_reason"), "'0.5/Take Profit'");
}

TEST_F(WrappersTest, ConfigValuesGoThroughTheWorkersConnections) {
  ASSERT_TRUE(run(pool_->update_config("some_key", "some value")).ok());
  // A failed read and an absent key both end as an empty string here, so either fails the
  // comparison instead of throwing.
  EXPECT_EQ(run(pool_->get_config("some_key")).value_or(std::nullopt).value_or(""), "some value");
  const auto absent = run(pool_->get_config("absent_key"));
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
}

}  // namespace
}  // namespace quorvel::database::testing
