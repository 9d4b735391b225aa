// The Bollinger buy check over the book's kept candles against the same
// check over the stored trades read back, decision by decision.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cache/pool_token_store.hpp"
#include "config/trading_configuration.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/trades_read_limit.hpp"
#include "fakes/token_stream.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "strategy/bollinger_strategy.hpp"
#include "strategy/buy_candle_book.hpp"
#include "strategy/rug_anticipator.hpp"
#include "strategy/trade_reads_feeding_books.hpp"
#include "stream/stream_message.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"
#include "support/stored_trades.hpp"

namespace quorvel::strategy {
namespace {

using database::RawTransaction;
using nlohmann::json;

constexpr const char* kStrategyLog = "quorvel_v2_lib::strategy::bollinger_strategy";
constexpr std::int64_t kFixtureNow = 1'700'000'000'000;

struct Frame {
  const char* label;
  config::TimeframeMode mode;
  std::uint64_t seconds;
};
constexpr Frame kFrames[] = {{"1 s", config::TimeframeMode::Timeframe, 1},
                             {"3 s", config::TimeframeMode::Timeframe, 3},
                             {"5 s", config::TimeframeMode::Timeframe, 5},
                             {"60 s", config::TimeframeMode::Timeframe, 60},
                             {"live", config::TimeframeMode::Live, 3}};

// A token the entry filters let through, so that every decision is the candles'.
records::TokenData candidate(const std::string& mint) {
  records::TokenData token;
  token.mint = mint;
  token.comprehensive_score = 100.0;
  token.current_market_cap = 1e9;
  return token;
}

struct Decision {
  bool buy = false;
  std::vector<std::string> lines;
  std::optional<std::vector<indicators::Candle>> candles;  // those a buy hands on
};

class BuyCandleBookTest : public ::testing::Test {
 public:
  void SetUp() override {
    pool_ = database::testing::fresh_shared_pool();
    ASSERT_TRUE(pool_);
    logging::set_level(logging::Level::Debug);
  }

  void use_frame(const Frame& frame) {
    config::GlobalTradingConfig config;
    config.timeframe_mode = frame.mode;
    config.timeframe_seconds = frame.seconds;
    ASSERT_TRUE(runtime::block_on(pool_->save_global_trading_config(config)).ok());
  }

  // Stored as the stream stores it, telling the books.
  void store(const RawTransaction& tx) {
    note_trade_write_began(tx.mint);
    const runtime::Status stored = runtime::block_on(pool_->insert_raw_transaction(tx));
    note_trade_write_ended(tx, stored.ok());
    ASSERT_TRUE(stored.ok()) << stored.error();
  }

  Decision decide(const BollingerStrategy& strategy, const std::string& mint) {
    log_.clear();
    Decision d;
    BuySignal signal = runtime::block_on(strategy.should_buy_with_snapshot(candidate(mint), *pool_));
    d.buy = signal.should_buy;
    d.lines = log_.messages(kStrategyLog);
    if (d.buy) d.candles = std::move(signal.candles);
    return d;
  }

  // The kept strategy's decision and a fresh one's, which reads the stored
  // trades, must agree on the decision, on the line that explains it and,
  // for a buy, on every figure of the candles it hands on; what the book
  // hands the rug checks is what they read of the read's answer: its early
  // trades in its order, and the tallies of its selling wallets, each summed
  // in its order.
  void compare(const std::string& mint, const std::string& context) {
    const Decision kept = decide(kept_, mint);
    const Decision read = decide(BollingerStrategy(built_in_params()), mint);
    ASSERT_EQ(kept.buy, read.buy) << context;
    ASSERT_EQ(kept.lines, read.lines) << context;
    ASSERT_EQ(kept.candles, read.candles) << context;
    if (const auto rug = book_->rug_check_inputs(mint)) {
      const auto stored = runtime::block_on(pool_->get_transactions_by_mint(mint));
      ASSERT_TRUE(stored.ok()) << stored.error();
      std::vector<RugTransaction> answered;
      for (const RawTransaction& tx : stored.value()) answered.push_back(rug_transaction_of(tx));
      expect_rug_inputs_of(*rug, answered, context);
      if (HasFatalFailure()) return;
      ++rug_comparisons_;
    }
    for (const auto& line : kept.lines) kept_lines_reached_the_bounce_ |= line.find("No buy signal") != std::string::npos;
    if (kept.buy) ++bought_;
    ++compared_;
  }

  // The book's inputs to the rug checks against those of `newest_first`.
  static void expect_rug_inputs_of(const RugCheckInputs& kept, const std::vector<RugTransaction>& newest_first,
                                   const std::string& context) {
    const RugCheckInputs read = rug_check_inputs(newest_first);
    ASSERT_EQ(kept.transactions, read.transactions) << context;
    ASSERT_EQ(kept.launch, read.launch) << context;
    ASSERT_EQ(kept.trades, read.trades) << context;
    ASSERT_EQ(kept.traders, read.traders) << context;
    // The checks sum over the sellers in the map's order.
    const auto walked = [](const TraderMap& traders) {
      std::vector<std::string> wallets;
      for (const auto& [wallet, tally] : traders) wallets.push_back(wallet);
      return wallets;
    };
    ASSERT_EQ(walked(kept.traders), walked(read.traders)) << context;
  }

  // The stream fixture's creations and trades, stored in turn; after each
  // the check of its mint is compared.
  void replay(const std::filesystem::path& path, const Frame& frame) {
    auto messages = fakes::load_stream_messages(path);
    ASSERT_TRUE(messages.ok()) << messages.error();
    std::size_t step = 0;
    for (const auto& [message, kind] : messages.value()) {
      std::optional<RawTransaction> tx;
      if (stream::equals_ignoring_ascii_case(kind, "create")) {
        auto record = stream::read_creation_record(message, kFixtureNow);
        if (record.ok() && *record) tx = **record;
      } else {
        auto record = stream::read_trade_record(message, kFixtureNow);
        if (record.ok() && (record->tx_type == "buy" || record->tx_type == "sell")) tx = *record;
      }
      if (!tx) continue;
      store(*tx);
      compare(tx->mint, path.filename().string() + " step " + std::to_string(++step) + ", frame " + frame.label);
      if (HasFatalFailure()) return;
    }
  }

  static config::StrategyParameters built_in_params() { return config::default_strategy_configs().strategies.at("bollinger"); }

  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  std::shared_ptr<const database::DatabasePool> pool_;
  quorvel::testing::LogCapture log_;
  std::shared_ptr<BuyCandleBook> book_ = BuyCandleBook::create();
  BollingerStrategy kept_{built_in_params(), book_};
  std::size_t compared_ = 0;
  std::size_t rug_comparisons_ = 0;
  std::size_t bought_ = 0;
  bool kept_lines_reached_the_bounce_ = false;
};

// None without the source folder, which ctest names.
std::vector<std::filesystem::path> committed_stream_fixtures() {
  const char* sources = std::getenv("QUORVEL_TEST_SOURCE_DIR");
  if (sources == nullptr) return {};
  const std::filesystem::path dir = std::filesystem::path(sources) / "fixtures/stream";
  std::vector<std::filesystem::path> fixtures;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".jsonl") fixtures.push_back(entry.path());
  std::sort(fixtures.begin(), fixtures.end());
  return fixtures;
}

class BuyCandleBookOverFixtures : public BuyCandleBookTest, public ::testing::WithParamInterface<Frame> {};

TEST_P(BuyCandleBookOverFixtures, EveryCommittedFixtureDecidesAsTheStoredTrades) {
  use_frame(GetParam());
  const auto fixtures = committed_stream_fixtures();
  ASSERT_FALSE(fixtures.empty()) << "QUORVEL_TEST_SOURCE_DIR names the tests' folder; ctest sets it";
  // A fresh database per fixture, and the book follows it from empty. Each
  // on a file of its own, once the one before has closed: a new file at the
  // same path would meet the old one's log.
  for (const auto& path : fixtures) {
    pool_.reset();
    pool_ = database::testing::fresh_shared_pool(database::testing::fresh_db_path("." + path.stem().string()));
    ASSERT_TRUE(pool_);
    use_frame(GetParam());
    replay(path, GetParam());
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(compared_, 300u);
  EXPECT_GT(rug_comparisons_, 300u);
  EXPECT_GT(book_->mints(), 0u);
}

// The committed bounce the rule buys, stored trade by trade, so that buys
// are compared too.
TEST_P(BuyCandleBookOverFixtures, TheCommittedBounceDecidesAsTheStoredTradesBuysIncluded) {
  use_frame(GetParam());
  const std::string mint = "BounceMint11111111111111111111111111111pump";
  std::size_t step = 0;
  for (const RawTransaction& tx : fixtures::bounce_trades(mint, kFixtureNow)) {
    store(tx);
    compare(mint, "bounce step " + std::to_string(++step) + ", frame " + GetParam().label);
    if (HasFatalFailure()) return;
  }
  if (GetParam().seconds == 3 && GetParam().mode == config::TimeframeMode::Timeframe) EXPECT_GT(bought_, 0u);
}

INSTANTIATE_TEST_SUITE_P(Frames, BuyCandleBookOverFixtures, ::testing::ValuesIn(kFrames), [](const auto& info) {
  std::string name = info.param.label;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
});

constexpr const char* kMint = "BookMint111111111111111111111111111111111pump";

RawTransaction trade(std::size_t n, std::int64_t at_ms, const char* kind, double price, double sol) {
  RawTransaction tx;
  tx.signature = "book-" + std::to_string(n);
  tx.mint = kMint;
  tx.trader_public_key = "Wallet" + std::to_string(n % 7);
  tx.tx_type = kind;
  tx.sol_amount = sol;
  tx.token_amount = sol / price;
  tx.price = price;
  tx.timestamp = at_ms;
  tx.timestamp_ms = at_ms;
  return tx;
}

// Prices that swing round a slow rise, a few trades a second, some of them
// in one millisecond, now and then one a little late.
RawTransaction lively_trade(std::size_t n) {
  const std::int64_t at = kFixtureNow + static_cast<std::int64_t>(n / 3) * 700 - (n % 11 == 0 ? 900 : 0);
  const double price = 1e-6 * (1.0 + 0.001 * static_cast<double>(n) + 0.05 * static_cast<double>((n * 7) % 13) / 13.0);
  return trade(n, at, n % 4 == 0 ? "sell" : "buy", price, 0.01 + 0.001 * static_cast<double>(n % 17));
}

TEST_F(BuyCandleBookTest, AHistoryPastTheReadsBoundSlidesAsTheReadDoes) {
  use_frame(kFrames[1]);
  const std::size_t total = database::kPoolTradesReadPerMint + 120;
  std::vector<RawTransaction> history;
  for (std::size_t n = 0; n < database::kPoolTradesReadPerMint - 40; ++n) history.push_back(lively_trade(n));
  ASSERT_TRUE(runtime::block_on(pool_->batch_insert_raw_transactions(history)).ok());
  compare(kMint, "history");
  for (std::size_t n = history.size(); n < total; ++n) {
    store(lively_trade(n));
    if (n % 9 == 0) compare(kMint, "trade " + std::to_string(n));
    if (HasFatalFailure()) return;
  }
  compare(kMint, "end");
  EXPECT_TRUE(kept_lines_reached_the_bounce_);
}

// Each trade later than the last: the book only extends its last candle or
// opens the next one.
TEST_F(BuyCandleBookTest, TradesInTimeOrderGrowTheCandlesOneByOne) {
  use_frame(kFrames[1]);
  for (std::size_t n = 0; n < 160; ++n) {
    RawTransaction tx = lively_trade(n);
    tx.timestamp = tx.timestamp_ms = kFixtureNow + static_cast<std::int64_t>(n) * 400;
    store(tx);
    compare(kMint, "trade " + std::to_string(n));
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(kept_lines_reached_the_bounce_);
}

TEST_F(BuyCandleBookTest, FrameChangesRebuildTheCandles) {
  for (std::size_t n = 0; n < 200; ++n) {
    use_frame(kFrames[n % std::size(kFrames)]);
    store(lively_trade(n));
    compare(kMint, "trade " + std::to_string(n));
    if (HasFatalFailure()) return;
  }
}

// A read during which the stream stores trades of the mint keeps them too,
// whether the read saw them or not; a write meanwhile whose outcome is
// unknown leaves the read unkept.
TEST_F(BuyCandleBookTest, AReadDuringWritesKeepsTheTradesStoredMeanwhile) {
  use_frame(kFrames[1]);
  struct Case {
    const char* label;
    bool read_after_the_writes;
    bool a_write_fails;
  };
  const Case cases[] = {{"read before the writes", false, false},
                        {"read after the writes", true, false},
                        {"a write failed meanwhile", false, true}};
  std::size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::size_t first = n; n < first + 30; ++n) store(lively_trade(n));
    std::shared_ptr<BuyCandleBook> book = BuyCandleBook::create();
    const BuyCandleBook::ReadStart read = book->read_began(kMint);
    auto rows = runtime::block_on(pool_->get_transactions_by_mint(kMint));
    for (const std::size_t first = n; n < first + 3; ++n) store(lively_trade(n));
    if (c.a_write_fails) {
      note_trade_write_began(kMint);
      note_trade_write_ended(lively_trade(n++), false);
    }
    if (c.read_after_the_writes) rows = runtime::block_on(pool_->get_transactions_by_mint(kMint));
    ASSERT_TRUE(rows.ok());
    book->read_ended(read, &rows.value());
    const bool kept = book->with_candles(kMint, kFrames[1].seconds, [](std::span<const indicators::Candle>, bool) {});
    EXPECT_EQ(kept, !c.a_write_fails);
    const BollingerStrategy strategy(built_in_params(), book);
    const Decision from_book = decide(strategy, kMint);
    const Decision read_again = decide(BollingerStrategy(built_in_params()), kMint);
    EXPECT_EQ(from_book.buy, read_again.buy);
    EXPECT_EQ(from_book.lines, read_again.lines);
  }
}

// The token cache reads a token's trades at its first trade on the stream;
// through the reads the app publishes, that read is what the book keeps, so
// the check's first look at the token reads nothing.
TEST_F(BuyCandleBookTest, ATokenCacheReadOfTheTradesIsKeptForTheCheck) {
  use_frame(kFrames[1]);
  std::size_t n = 0;
  for (; n < 30; ++n) store(lively_trade(n));
  const auto kept = [&] { return book_->with_candles(kMint, 3, [](std::span<const indicators::Candle>, bool) {}); };
  ASSERT_FALSE(kept());
  const auto rug_analysis = [&] {
    const auto analysis = runtime::block_on(RugAnticipator(pool_).analyze_token(kMint));
    return analysis.ok() ? std::make_tuple(analysis->level, analysis->score, analysis->reasons)
                         : std::make_tuple(RugRiskLevel::ConfirmedRug, -1.0, std::vector<std::string>{});
  };
  const auto read_back = rug_analysis();
  const TradeReadsFeedingBooks reads(std::make_shared<cache::PoolTokenStore>(*pool_));
  ASSERT_TRUE(runtime::block_on(reads.get_transactions_by_mint(kMint)).ok());
  EXPECT_TRUE(kept());
  EXPECT_EQ(rug_analysis(), read_back);
  for (; n < 60; ++n) {
    store(lively_trade(n));
    compare(kMint, "trade " + std::to_string(n));
    if (HasFatalFailure()) return;
  }
}

// A buying pass checks that its candidates have stored trades: a mint whose
// trades a book keeps is answered without asking the database; one read with
// none kept, or never read, is asked.
TEST_F(BuyCandleBookTest, AKeptMintHasStoredTradesWithoutAsking) {
  const std::string read_with_trades = "read with trades", never_read = "never read", read_empty = "read empty";
  for (std::size_t n = 0; n < 3; ++n) {
    for (const std::string& mint : {read_with_trades, never_read}) {
      RawTransaction tx = lively_trade(n);
      tx.mint = mint;
      tx.signature = mint + std::to_string(n);
      store(tx);
    }
  }
  const TradeReadsFeedingBooks reads(std::make_shared<cache::PoolTokenStore>(*pool_));
  ASSERT_TRUE(runtime::block_on(reads.get_transactions_by_mint(read_with_trades)).ok());
  ASSERT_TRUE(runtime::block_on(reads.get_transactions_by_mint(read_empty)).ok());
  const auto with_trades = runtime::block_on(
      reads.mints_with_stored_transactions({read_with_trades, never_read, read_empty, read_with_trades}));
  ASSERT_TRUE(with_trades.ok()) << with_trades.error();
  EXPECT_EQ(*with_trades, (std::vector<std::string>{read_with_trades, never_read, read_with_trades}));

  // Through a pool that cannot answer, only what is asked fails.
  const TradeReadsFeedingBooks unanswered(
      std::make_shared<cache::PoolTokenStore>(database::testing::pool_without_workers()));
  const auto kept = runtime::block_on(unanswered.mints_with_stored_transactions({read_with_trades}));
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, std::vector<std::string>{read_with_trades});
  EXPECT_FALSE(runtime::block_on(unanswered.mints_with_stored_transactions({read_empty})).ok());
}

// A mint at the read's bound that keeps trading, each trade from a wallet of
// its own: the wallets of the trades that slid out are let go of, and the
// rug checks still read what a read would answer.
TEST_F(BuyCandleBookTest, AFullMintOfEverNewWalletsStillTalliesAsTheRead) {
  const auto trade_of = [](std::size_t n) {
    RawTransaction tx = trade(n, kFixtureNow + static_cast<std::int64_t>(n) * 40, n % 3 == 0 ? "sell" : "buy", 1e-6,
                              0.01 + 0.001 * static_cast<double>(n % 17));
    tx.trader_public_key = "Wallet of " + std::to_string(n % 2 == 0 ? n : n - 1);
    return tx;
  };
  std::vector<RawTransaction> newest_first;
  for (std::size_t n = database::kPoolTradesReadPerMint; n-- > 0;) newest_first.push_back(trade_of(n));
  book_->read_ended(book_->read_began(kMint), &newest_first);
  for (std::size_t n = database::kPoolTradesReadPerMint; n < 6 * database::kPoolTradesReadPerMint; ++n) {
    book_->write_began(kMint);
    book_->write_ended(trade_of(n), true);
    if ((n + 1) % 2'500 != 0) continue;
    const auto kept = book_->rug_check_inputs(kMint);
    ASSERT_TRUE(kept) << n;
    std::vector<RugTransaction> read;
    for (std::size_t k = n + 1; k-- > n + 1 - database::kPoolTradesReadPerMint;)
      read.push_back(rug_transaction_of(trade_of(k)));
    expect_rug_inputs_of(*kept, read, "after trade " + std::to_string(n));
    if (HasFatalFailure()) return;
  }
}

// Past its budget the book lets go of the mints used longest ago: tokens
// read with no trades stored count for their own weight, and a mint the
// check looked at since stays.
TEST_F(BuyCandleBookTest, PastItsBudgetTheMintsUsedLongestAgoGo) {
  const std::vector<RawTransaction> none;
  const auto read = [&](const std::string& mint) { book_->read_ended(book_->read_began(mint), &none); };
  const auto kept = [&](const std::string& mint) {
    return book_->with_candles(mint, 3, [](std::span<const indicators::Candle>, bool) {});
  };
  read("looked at again");
  read("left alone");
  std::size_t most = 0;
  for (std::size_t n = 0; n < 50'000; ++n) {
    read("mint " + std::to_string(n));
    if (n % 1'000 == 0) ASSERT_TRUE(kept("looked at again")) << n;
    most = std::max(most, book_->mints());
  }
  EXPECT_TRUE(kept("looked at again"));
  EXPECT_FALSE(kept("left alone"));
  EXPECT_TRUE(kept("mint 49999"));
  EXPECT_LT(most, 50'000u);
}

// Whether the book still answers for the mint after `upset`.
struct Upset {
  const char* label;
  std::function<void(BuyCandleBookTest&, BuyCandleBook&)> upset;
  bool still_kept;
};

class BuyCandleBookForgets : public BuyCandleBookTest, public ::testing::WithParamInterface<Upset> {
 public:
  bool kept() {
    return book_->with_candles(kMint, 3, [](std::span<const indicators::Candle>, bool) {});
  }
};

TEST_P(BuyCandleBookForgets, WhatItCannotFollow) {
  use_frame(kFrames[1]);
  for (std::size_t n = 0; n < 40; ++n) store(lively_trade(n));
  compare(kMint, "before");
  ASSERT_TRUE(kept());
  GetParam().upset(*this, *book_);
  EXPECT_EQ(kept(), GetParam().still_kept);
  compare(kMint, "after");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuyCandleBookForgets,
    ::testing::Values(
        Upset{"a_trade_in_order", [](BuyCandleBookTest& t, BuyCandleBook&) { t.store(lively_trade(40)); }, true},
        Upset{"two_writes_at_once",
              [](BuyCandleBookTest& t, BuyCandleBook&) {
                note_trade_write_began(kMint);
                t.store(lively_trade(40));
                ASSERT_TRUE(runtime::block_on(t.pool_->insert_raw_transaction(lively_trade(41))).ok());
                note_trade_write_ended(lively_trade(41), true);
              },
              false},
        Upset{"a_failed_write",
              [](BuyCandleBookTest&, BuyCandleBook&) {
                note_trade_write_began(kMint);
                note_trade_write_ended(lively_trade(40), false);
              },
              false},
        Upset{"a_signature_stored_before",
              [](BuyCandleBookTest&, BuyCandleBook&) {
                note_trade_write_began(kMint);
                note_trade_write_ended(lively_trade(3), true);
              },
              false},
        Upset{"a_figure_that_reads_back_otherwise",
              [](BuyCandleBookTest&, BuyCandleBook&) {
                RawTransaction tx = lively_trade(40);
                tx.sol_amount = -0.0;
                note_trade_write_began(kMint);
                note_trade_write_ended(tx, true);
              },
              false},
        Upset{"stored_trades_deleted",
              [](BuyCandleBookTest& t, BuyCandleBook&) {
                const runtime::Status removed = runtime::block_on(t.pool_->delete_token_completely(kMint));
                ASSERT_TRUE(removed.ok()) << removed.error();
              },
              false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quorvel::strategy
