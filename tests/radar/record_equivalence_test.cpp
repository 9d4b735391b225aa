#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cache/cache_services.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_calculation.hpp"
#include "cache/token_sources.hpp"
#include "database/pool/trades_read_limit.hpp"
#include "database/raw_trade_deletions.hpp"
#include "database/time_window.hpp"
#include "fakes/token_stream.hpp"
#include "radar/radar_transaction.hpp"
#include "record_value.hpp"
#include "runtime/clock.hpp"
#include "runtime/spawn.hpp"
#include "stream/pool_stream_store.hpp"
#include "stream/stream_message.hpp"
#include "support/radar_pool_fixture.hpp"

namespace quorvel::radar {
namespace {

using database::RawTransaction;
using nlohmann::json;
using testing::record_value;

constexpr double kSumTolerance = 1e-12;
constexpr const char* kEquivalenceMint = "MintEq11111111111111111111111111111111111pump";
constexpr std::int64_t kStart = 1'700'000'000'000;

class SettablePrice final : public cache::SolPriceSource {
 public:
  double price = cache::kDefaultSolUsdPrice;
  runtime::Task<double> sol_usd_price() const override { co_return price; }
};

// The members that come from a sum the running figures take in another
// order than the batch does, and why; every other double is equal bit for
// bit, so that a change of order (which shows in the scam log line) fails.
struct ReorderedSum {
  const char* path;
  const char* why;
};
constexpr ReorderedSum kReorderedSums[] = {
    {"record.top_10_holders_ratio",
     "above ten holders, its total of all holdings is a compensated running sum; the batch adds them largest first"},
};

bool reordered_sum(const std::string& path) {
  return std::any_of(std::begin(kReorderedSums), std::end(kReorderedSums),
                     [&](const ReorderedSum& r) { return path == r.path; });
}

bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

bool near(double a, double b) {
  if (a == b) return true;
  return std::abs(a - b) <= kSumTolerance * std::max(std::abs(a), std::abs(b));
}

// Counts, texts and doubles exactly, those of a reordered sum within its
// tolerance.
void collect_differences(const json& actual, const json& expected, const std::string& path,
                         std::vector<std::string>& out) {
  if (actual.is_number_float() && expected.is_number_float()) {
    const double a = actual.get<double>(), b = expected.get<double>();
    if (!(reordered_sum(path) ? near(a, b) : same(a, b)))
      out.push_back(path + ": " + actual.dump() + " vs " + expected.dump());
    return;
  }
  if (actual.type() != expected.type() || actual.size() != expected.size()) {
    out.push_back(path + ": " + actual.dump() + " vs " + expected.dump());
    return;
  }
  if (actual.is_object()) {
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      if (!actual.contains(it.key())) {
        out.push_back(path + "." + it.key() + " missing");
      } else {
        collect_differences(actual[it.key()], it.value(), path + "." + it.key(), out);
      }
    }
  } else if (actual.is_array()) {
    for (std::size_t i = 0; i < actual.size(); ++i)
      collect_differences(actual[i], expected[i], path + "[" + std::to_string(i) + "]", out);
  } else if (actual != expected) {
    out.push_back(path + ": " + actual.dump() + " vs " + expected.dump());
  }
}

// The radar's road for each stored trade against the batch calculation over
// the stored trades, on a real pool, at a clock the test sets.
class RecordEquivalence : public testing::RadarPoolTest {
 public:
  void SetUp() override {
    RadarPoolTest::SetUp();
    cache::set_sol_price_source(price_);
  }
  void TearDown() override {
    cache::set_sol_price_source(nullptr);
    RadarPoolTest::TearDown();
  }

  // A metadata row as the gate writes it for an admitted creation.
  void admit(const std::string& mint, const std::string& creator, double supply, double initial_buy) {
    if (admitted_.contains(mint)) return;
    admitted_[mint] = true;
    add_metadata(mint, now_);
    sql("UPDATE tokens_metadata SET dev_address = '" + creator + "', total_supply = " + std::to_string(supply) +
        ", dev_initial_buy = " + std::to_string(initial_buy) + " WHERE mint = '" + mint + "'");
  }

  // Stores the trade, runs the road for it and compares the cached record
  // with the batch result at the same instant.
  void feed(const RawTransaction& tx, std::int64_t now_ms, const std::string& context,
            const std::function<void()>& after_insert = {}) {
    clock_.set(now_ms);
    ASSERT_TRUE(runtime::block_on(pool_->insert_raw_transaction(tx)).ok());
    if (after_insert) after_insert();
    if (HasFatalFailure()) return;
    const runtime::Status road = runtime::block_on(process_radar_transaction(tx));
    const auto reference = runtime::block_on(cache::calculate_token_data(tx.mint));
    ASSERT_EQ(road.ok(), reference.ok()) << context << ": " << (road.ok() ? reference.error() : road.error());
    if (!road.ok()) return;
    const auto cached = runtime::block_on(cache::get_cached_token(tx.mint));
    ASSERT_TRUE(cached) << context;
    std::vector<std::string> differences;
    collect_differences(record_value(*cached), record_value(reference.value()), "record", differences);
    ASSERT_TRUE(differences.empty()) << context << " (" << tx.signature << "):\n" << [&] {
      std::string all;
      for (const auto& d : differences) all += d + "\n";
      return all;
    }();
    ++compared_;
  }

  void replay_fixture(const std::filesystem::path& path) {
    auto messages = fakes::load_stream_messages(path);
    ASSERT_TRUE(messages.ok()) << messages.error();
    std::size_t step = 0;
    for (const auto& [message, kind] : messages.value()) {
      ++step;
      // The clock stands at, half a minute after and past the minute after
      // the trade in turn, so that counts of the last minute and the
      // running candle's close both move.
      const std::int64_t lag = std::array<std::int64_t, 3>{5, 30'000, 75'000}[step % 3];
      const std::string context = path.filename().string() + " step " + std::to_string(step);
      if (stream::equals_ignoring_ascii_case(kind, "create")) {
        auto record = stream::read_creation_record(message, 1'700'000'000'000);
        if (!record.ok() || !*record) continue;
        const RawTransaction& tx = **record;
        admit(tx.mint, tx.trader_public_key, stream::read_number(message, "supply").value_or(1e9), tx.token_amount);
        feed(tx, tx.timestamp_ms + lag, context);
      } else {
        auto record = stream::read_trade_record(message, 1'700'000'000'000);
        if (!record.ok() || !admitted_.contains(record.value().mint)) continue;
        const RawTransaction& tx = record.value();
        if (tx.tx_type != "buy" && tx.tx_type != "sell") continue;
        feed(tx, tx.timestamp_ms + lag, context);
      }
      if (HasFatalFailure()) return;
    }
  }

  void feed_all(const std::vector<RawTransaction>& trades, std::int64_t lag = 1'000) {
    for (std::size_t i = 0; i < trades.size(); ++i) {
      feed(trades[i], trades[i].timestamp + lag, "trade " + std::to_string(i));
      if (HasFatalFailure()) return;
    }
  }
  void evict() { runtime::block_on(cache::remove_cached_token(kEquivalenceMint)); }
  // As the stream does after storing the developer's trade `signature`, or
  // a migration (no trade of its own): the metadata row written, then the
  // cached record taken out.
  void change_metadata_as_the_stream_does(const std::optional<std::string>& signature) {
    stream::PoolStreamStore store(*pool_);
    const runtime::Status written = runtime::block_on(signature ? store.update_dev_initial_buy(kEquivalenceMint, 2.5e6)
                                                       : store.update_initial_bonding_curve_supply(kEquivalenceMint, 7.5e8));
    ASSERT_TRUE(written.ok()) << written.error();
    cache::StreamCacheInvalidation invalidation;
    const runtime::Status invalidated =
        runtime::block_on(signature ? invalidation.invalidate_after_developer_trade(kEquivalenceMint, *signature)
                                    : invalidation.invalidate_cached_token(kEquivalenceMint));
    ASSERT_TRUE(invalidated.ok()) << invalidated.error();
  }
  // Stores the trade and runs its road, `between` in between; the road's outcome.
  runtime::Status road(const RawTransaction& tx, const std::function<void()>& between = {}) {
    clock_.set(tx.timestamp + 1'000);
    EXPECT_TRUE(runtime::block_on(pool_->insert_raw_transaction(tx)).ok());
    if (between) between();
    return runtime::block_on(process_radar_transaction(tx));
  }
  void replace_record() { cache_token(kEquivalenceMint, 1.0); }
  void set_macd(int fast, int slow, int signal) {
    ASSERT_TRUE(runtime::block_on(pool_->save_custom_config(
                                      cache::kMacdParametersKey,
                                      json{{"fast_period", fast}, {"slow_period", slow}, {"signal_period", signal}}))
                    .ok());
  }
  void set_sol_price(double price) { price_->price = price; }
  // The road for `held`, stored, stays in flight at its `read` of the mint
  // while `other` is stored and its road runs whole. Neither record is
  // compared: which of the two the cache ends with is the race it always was.
  void overlap(const RawTransaction& held, const RawTransaction& other, testing::ReadHold::Read read,
               std::int64_t now_ms) {
    clock_.set(now_ms);
    ASSERT_TRUE(runtime::block_on(pool_->insert_raw_transaction(held)).ok());
    read_hold_->arm(kEquivalenceMint, read);
    auto first = runtime::spawn(process_radar_transaction(held));
    read_hold_->wait_until_held();
    EXPECT_TRUE(runtime::block_on(pool_->insert_raw_transaction(other)).ok());
    EXPECT_TRUE(runtime::block_on(process_radar_transaction(other)).ok());
    read_hold_->release();
    const auto ended = runtime::block_on(first.join());
    ASSERT_TRUE(ended.ok() && ended.value().ok());
  }
  void fail_metadata_reads(bool fail) {
    if (fail) {
      failing_metadata_mints_->insert(kEquivalenceMint);
    } else {
      failing_metadata_mints_->erase(kEquivalenceMint);
    }
  }
  // Stored without the road, as a token's history before this run.
  void store_quietly(const std::vector<RawTransaction>& trades) {
    ASSERT_TRUE(runtime::block_on(pool_->batch_insert_raw_transactions(trades)).ok());
  }
  // The upkeep's removal of trades stored before `cutoff`, every token's.
  void clean_up_trades_before(std::int64_t cutoff) {
    clock_.set(cutoff + database::kHourMs);
    const auto removed = runtime::block_on(pool_->cleanup_old_data(1, 0));
    ASSERT_TRUE(removed.ok()) << removed.error();
    ASSERT_GT(removed.value(), 0u);
  }
  // Stored trades up to `timestamp` removed behind the pool's back; the rows removed.
  std::int64_t delete_trades_through(std::int64_t timestamp) {
    const std::int64_t before = count("SELECT COUNT(*) FROM raw_transactions");
    sql("DELETE FROM raw_transactions WHERE timestamp <= " + std::to_string(timestamp));
    return before - count("SELECT COUNT(*) FROM raw_transactions");
  }
  // The token's metadata and every stored trade removed by `removal`, and
  // the token admitted again as if newly created.
  void remove_and_admit_again(const std::function<runtime::Status(const database::DatabasePool&)>& removal) {
    const runtime::Status removed = removal(*pool_);
    ASSERT_TRUE(removed.ok()) << removed.error();
    ASSERT_EQ(count("SELECT COUNT(*) FROM raw_transactions"), 0);
    admitted_.erase(kEquivalenceMint);
    admit(kEquivalenceMint, "Washer", 1e9, 1e6);
  }

  runtime::ManualWallClock clock_{1'700'000'000'000};
  std::shared_ptr<SettablePrice> price_ = std::make_shared<SettablePrice>();
  std::map<std::string, bool> admitted_;
  std::size_t compared_ = 0;
};

TEST_F(RecordEquivalence, EveryCommittedStreamFixtureGivesTheBatchRecordAfterEveryTrade) {
  const std::filesystem::path dir = std::filesystem::path(std::getenv("QUORVEL_TEST_SOURCE_DIR")) / "fixtures/stream";
  std::vector<std::filesystem::path> fixtures;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".jsonl") fixtures.push_back(entry.path());
  std::sort(fixtures.begin(), fixtures.end());
  ASSERT_FALSE(fixtures.empty());
  for (const auto& path : fixtures) {
    replay_fixture(path);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(compared_, 300u);
}


RawTransaction trade(const std::string& signature, std::int64_t timestamp, const std::string& type, double sol,
                     double price, const std::string& wallet) {
  RawTransaction tx;
  tx.signature = signature;
  tx.mint = kEquivalenceMint;
  tx.trader_public_key = wallet;
  tx.tx_type = type;
  tx.sol_amount = sol;
  tx.token_amount = sol / price;
  tx.price = price;
  tx.market_cap_sol = price * 1e9;
  tx.v_sol_in_bonding_curve = 30.0 + sol;
  tx.v_tokens_in_bonding_curve = 1e9;
  tx.pool = "pump";
  tx.timestamp = timestamp;
  tx.timestamp_ms = timestamp;
  return tx;
}

// A lively run of trades: bursts inside one millisecond, wallets that sell
// back what they bought, candles over several minutes.
std::vector<RawTransaction> lively_trades(std::size_t count, std::int64_t from, const std::string& prefix) {
  std::vector<RawTransaction> out;
  std::int64_t t = from;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 4 != 0) t += static_cast<std::int64_t>((i * 7919) % 9000);
    const bool sell = i % 3 == 2;
    const std::string wallet = "Wallet" + std::to_string((i * 31) % 17);
    const double price = 1e-7 * (1.0 + 0.1 * std::sin(static_cast<double>(i)));
    out.push_back(trade(prefix + std::to_string(i), t, sell ? "sell" : "buy", 0.1 + 0.01 * static_cast<double>(i % 13),
                        price, wallet));
  }
  return out;
}

struct EdgeCase {
  const char* name;
  std::function<void(RecordEquivalence&)> run;
};


void wash_round_trips(RecordEquivalence& t) {
  // The same amount bought and sold back, and a balance summed to almost zero.
  std::vector<RawTransaction> trades{
      trade("w1", kStart, "buy", 0.1, 1e-7, "Washer"),   trade("w2", kStart + 10, "sell", 0.1, 1e-7, "Washer"),
      trade("w3", kStart + 20, "buy", 0.2, 1e-7, "Washer"), trade("w4", kStart + 30, "buy", 0.1, 1e-7, "Other"),
      trade("w5", kStart + 40, "sell", 0.3, 1e-7, "Washer")};
  trades[4].token_amount = trades[0].token_amount + trades[2].token_amount - trades[1].token_amount;
  t.feed_all(trades);
}

void ties_in_one_millisecond(RecordEquivalence& t) {
  std::vector<RawTransaction> trades;
  for (int i = 0; i < 12; ++i) {
    const std::int64_t at = kStart + (i / 4) * 61'000;
    trades.push_back(trade("tie" + std::to_string(i), at, i % 3 == 1 ? "sell" : "buy", 0.1 * (i + 1),
                           1e-7 * (1 + i), i % 2 ? "Same" : "W" + std::to_string(i)));
  }
  t.feed_all(trades);
}

// After `history` trades stored without the road, so that past the pool's
// read the road keeps the trades rather than figures.
void late_and_duplicate_trades_after(RecordEquivalence& t, std::size_t history) {
  auto stored = lively_trades(history, kStart, "ldh");
  t.store_quietly(stored);
  if (t.HasFatalFailure()) return;
  auto trades = lively_trades(30, stored.empty() ? kStart : stored.back().timestamp, "ld");
  t.feed_all(trades);
  if (t.HasFatalFailure()) return;
  // One from two minutes back, one stored twice, one stored again with
  // other figures under the same signature.
  t.feed(trade("late", kStart + 10'000, "buy", 0.5, 2e-7, "Late"), trades.back().timestamp + 10, "late");
  t.feed(trades[7], trades.back().timestamp + 20, "duplicate");
  auto changed = trades[12];
  changed.sol_amount = 9.0;
  changed.timestamp = trades.back().timestamp + 5;
  t.feed(changed, trades.back().timestamp + 30, "changed duplicate");
  t.feed(trade("after", trades.back().timestamp + 40, "buy", 0.3, 1.1e-7, "After"), trades.back().timestamp + 50,
         "after the duplicates");
}

void late_and_duplicate_trades(RecordEquivalence& t) { late_and_duplicate_trades_after(t, 0); }

void late_and_duplicate_trades_past_the_read(RecordEquivalence& t) {
  late_and_duplicate_trades_after(t, database::kPoolTradesReadPerMint);
}

// Figures of -0, which the stored row gives back as 0, after `history`
// trades stored without the road.
void negative_zeros_after(RecordEquivalence& t, std::size_t history) {
  auto stored = lively_trades(history, kStart, "nzh");
  t.store_quietly(stored);
  if (t.HasFatalFailure()) return;
  auto trades = lively_trades(12, stored.empty() ? kStart : stored.back().timestamp, "nz");
  trades[5].price = -0.0;
  trades[5].market_cap_sol = -0.0;
  trades[8].sol_amount = -0.0;
  t.feed_all(trades);
}

void negative_zeros(RecordEquivalence& t) { negative_zeros_after(t, 0); }

void negative_zeros_past_the_read(RecordEquivalence& t) {
  negative_zeros_after(t, database::kPoolTradesReadPerMint);
}

void eviction_and_replacement(RecordEquivalence& t) {
  auto trades = lively_trades(40, kStart, "ev");
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (i == 10) t.evict();
    if (i == 20) t.replace_record();
    if (i == 30) runtime::block_on(cache::clear_token_cache());
    t.feed(trades[i], trades[i].timestamp + 500, "eviction trade " + std::to_string(i));
    if (t.HasFatalFailure()) return;
  }
}

// The stream's invalidation after a developer trade keeps the figures for
// that trade's road, also when an eviction follows (nothing stored changed);
// a migration's, or a record another calculation wrote meanwhile, makes the
// road read the stored trades again.
void metadata_changed_by_the_stream(RecordEquivalence& t) {
  auto trades = lively_trades(40, kStart, "md");
  for (std::size_t i = 0; i < trades.size(); ++i) {
    const std::string& signature = trades[i].signature;
    const auto between = [&t, &signature, i] {
      if (i == 10 || i == 20 || i == 30) t.change_metadata_as_the_stream_does(signature);
      if (i == 15) t.change_metadata_as_the_stream_does(std::nullopt);
      if (i == 20) t.evict();
      if (i == 30) t.replace_record();
    };
    t.feed(trades[i], trades[i].timestamp + 500, "metadata trade " + std::to_string(i), between);
    if (t.HasFatalFailure()) return;
  }
}

void settings_that_move(RecordEquivalence& t) {
  auto trades = lively_trades(60, kStart, "st");
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (i == 20) t.set_macd(3, 6, 2);
    if (i == 35) t.set_sol_price(212.5);
    t.feed(trades[i], trades[i].timestamp + 90'000, "settings trade " + std::to_string(i));
    if (t.HasFatalFailure()) return;
  }
}

void crossing_the_read_window(RecordEquivalence& t) {
  // The history fills the pool's read of a token's newest trades, then each
  // new trade pushes the oldest out.
  auto history = lively_trades(database::kPoolTradesReadPerMint - 10, kStart, "h");
  t.store_quietly(history);
  if (t.HasFatalFailure()) return;
  t.feed_all(lively_trades(25, history.back().timestamp, "x"));
}

void old_trades_cleaned_up(RecordEquivalence& t) {
  // The token stays cached while its oldest trades are removed.
  auto trades = lively_trades(40, kStart, "oc");
  t.feed_all({trades.begin(), trades.begin() + 30});
  if (t.HasFatalFailure()) return;
  t.clean_up_trades_before(trades[14].timestamp + 1);
  if (t.HasFatalFailure()) return;
  t.feed_all({trades.begin() + 30, trades.end()});
}

void trade_while_trades_are_deleted(RecordEquivalence& t) {
  // A deletion's rows are gone before it is over and counted.
  auto trades = lively_trades(40, kStart, "dw");
  t.feed_all({trades.begin(), trades.begin() + 30});
  if (t.HasFatalFailure()) return;
  {
    database::RawTradeDeletion deletion;
    deletion.removed(t.delete_trades_through(trades[14].timestamp));
    t.feed(trades[30], trades[30].timestamp + 1'000, "during the deletion");
    if (t.HasFatalFailure()) return;
  }
  t.feed_all({trades.begin() + 31, trades.end()});
}

void metadata_read_fails(RecordEquivalence& t) {
  // The road fails for a trade that is stored all the same.
  auto trades = lively_trades(12, kStart, "mf");
  t.feed_all({trades.begin(), trades.begin() + 10});
  if (t.HasFatalFailure()) return;
  t.fail_metadata_reads(true);
  t.feed(trades[10], trades[10].timestamp + 1'000, "failed metadata read");
  t.fail_metadata_reads(false);
  if (t.HasFatalFailure()) return;
  t.feed(trades[11], trades[11].timestamp + 1'000, "after the failed read");
}

void overlap_held_at_metadata(RecordEquivalence& t) {
  // Three trades of one millisecond, the later-stored one's road running
  // whole while the earlier one's waits for its metadata.
  auto trades = lively_trades(13, kStart, "om");
  for (std::size_t i = 11; i < trades.size(); ++i) trades[i].timestamp = trades[i].timestamp_ms = trades[10].timestamp;
  t.feed_all({trades.begin(), trades.begin() + 10});
  if (t.HasFatalFailure()) return;
  t.overlap(trades[10], trades[11], testing::ReadHold::Read::Metadata, trades[11].timestamp + 1'000);
  if (t.HasFatalFailure()) return;
  t.feed(trades[12], trades[12].timestamp + 1'000, "after the overlap");
}

void overlap_held_after_stored_trades(RecordEquivalence& t) {
  // A road starting again from the stored trades has read them, without the
  // next one, when the next one's road runs whole.
  auto trades = lively_trades(13, kStart, "os");
  t.feed_all({trades.begin(), trades.begin() + 10});
  if (t.HasFatalFailure()) return;
  t.evict();
  t.overlap(trades[10], trades[11], testing::ReadHold::Read::StoredTrades, trades[11].timestamp + 1'000);
  if (t.HasFatalFailure()) return;
  t.feed(trades[12], trades[12].timestamp + 1'000, "after the overlap");
}

// The cached token removed whole, then created and traded again.
void traded_again_after(RecordEquivalence& t, const std::function<runtime::Status(const database::DatabasePool&)>& removal) {
  t.feed_all(lively_trades(20, kStart, "ra"));
  if (t.HasFatalFailure()) return;
  t.remove_and_admit_again(removal);
  if (t.HasFatalFailure()) return;
  t.feed_all(lively_trades(10, kStart + 300'000, "rb"));
}

void mint_list_removal(RecordEquivalence& t) {
  traded_again_after(t, [](const database::DatabasePool& pool) -> runtime::Status {
    const auto removed = runtime::block_on(pool.cleanup_by_mint_list({kEquivalenceMint}));
    if (!removed.ok()) return runtime::Status::failure(removed.error());
    return {};
  });
}

void complete_deletion(RecordEquivalence& t) {
  traded_again_after(t, [](const database::DatabasePool& pool) {
    return runtime::block_on(pool.delete_token_completely(kEquivalenceMint));
  });
}

const EdgeCase kEdgeCases[] = {
    {"wash_round_trips", wash_round_trips},
    {"ties_in_one_millisecond", ties_in_one_millisecond},
    {"late_and_duplicate_trades", late_and_duplicate_trades},
    {"late_and_duplicate_trades_past_the_read", late_and_duplicate_trades_past_the_read},
    {"negative_zeros", negative_zeros},
    {"negative_zeros_past_the_read", negative_zeros_past_the_read},
    {"eviction_and_replacement", eviction_and_replacement},
    {"metadata_changed_by_the_stream", metadata_changed_by_the_stream},
    {"settings_that_move", settings_that_move},
    {"crossing_the_read_window", crossing_the_read_window},
    {"old_trades_cleaned_up", old_trades_cleaned_up},
    {"trade_while_trades_are_deleted", trade_while_trades_are_deleted},
    {"metadata_read_fails", metadata_read_fails},
    {"overlap_held_at_metadata", overlap_held_at_metadata},
    {"overlap_held_after_stored_trades", overlap_held_after_stored_trades},
    {"mint_list_removal", mint_list_removal},
    {"complete_deletion", complete_deletion},
};

class RecordEdgeCase : public RecordEquivalence, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(RecordEdgeCase, GivesTheBatchRecordAfterEveryTrade) {
  admit(kEquivalenceMint, "Washer", 1e9, 1e6);
  GetParam().run(*this);
}

// With a history that running figures take, and one longer than the pool's
// read, where the road keeps the newest trades themselves.
class ReadsAfterTheFirstTrade : public RecordEquivalence, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ReadsAfterTheFirstTrade, AreNone) {
  admit(kEquivalenceMint, "Washer", 1e9, 1e6);
  const auto history = lively_trades(GetParam(), kStart, "nh");
  store_quietly(history);
  const auto trades = lively_trades(30, history.empty() ? kStart : history.back().timestamp, "nr");
  for (std::size_t i = 0; i < 20; ++i) feed(trades[i], trades[i].timestamp + 1'000, "trade " + std::to_string(i));
  // Reading the stored trades now fails, and the road does without them,
  // also after the stream took the record out for a metadata change.
  failing_mints_->insert(kEquivalenceMint);
  for (std::size_t i = 20; i < trades.size(); ++i) {
    const auto developer_trade = [this, &trades, i] {
      if (i == 25) change_metadata_as_the_stream_does(trades[i].signature);
    };
    ASSERT_TRUE(road(trades[i], developer_trade).ok()) << "trade " << i;
  }
  failing_mints_->erase(kEquivalenceMint);
  const auto cached = runtime::block_on(cache::get_cached_token(kEquivalenceMint));
  const auto reference = runtime::block_on(cache::calculate_token_data(kEquivalenceMint));
  ASSERT_TRUE(cached && reference.ok());
  std::vector<std::string> differences;
  collect_differences(record_value(*cached), record_value(reference.value()), "record", differences);
  EXPECT_TRUE(differences.empty()) << differences.front();
}

// Whether a road reads the token's stored trades when the cached record is
// missing or rewritten around the stream's invalidation. The reads fail, so
// a road that reads fails.
struct MissingRecordCase {
  const char* name;
  // Before the checked trade is stored, with the trade stored before it.
  void (*before)(RecordEquivalence&, const RawTransaction& earlier);
  // Between the checked trade's insert and its road.
  void (*between)(RecordEquivalence&, const RawTransaction& checked);
  bool reads;
};

void invalidated_for(RecordEquivalence& t, const RawTransaction& tx) {
  t.change_metadata_as_the_stream_does(tx.signature);
}

constexpr MissingRecordCase kMissingRecordCases[] = {
    {"invalidated_for_the_trade_at_hand", nullptr, invalidated_for, false},
    {"invalidated_for_another_trade", nullptr,
     [](RecordEquivalence& t, const RawTransaction&) {
       t.change_metadata_as_the_stream_does(std::string("another-signature"));
     },
     true},
    {"invalidated_by_a_migration", nullptr,
     [](RecordEquivalence& t, const RawTransaction&) { t.change_metadata_as_the_stream_does(std::nullopt); }, true},
    {"evicted_after_the_last_invalidated_trade",
     [](RecordEquivalence& t, const RawTransaction& earlier) {
       EXPECT_TRUE(t.road(earlier, [&] { invalidated_for(t, earlier); }).ok());
       t.evict();
     },
     nullptr, true},
    {"evicted", nullptr, [](RecordEquivalence& t, const RawTransaction&) { t.evict(); }, true},
    {"rewritten_after_the_invalidation", nullptr,
     [](RecordEquivalence& t, const RawTransaction& checked) {
       invalidated_for(t, checked);
       t.replace_record();
     },
     true},
    {"rewritten_before_the_invalidation", nullptr,
     [](RecordEquivalence& t, const RawTransaction& checked) {
       t.replace_record();
       invalidated_for(t, checked);
     },
     true},
};

class MissingRecord : public RecordEquivalence, public ::testing::WithParamInterface<MissingRecordCase> {};

TEST_P(MissingRecord, IsReadAgainUnlessTheStreamTookItOutForTheTradeAtHand) {
  admit(kEquivalenceMint, "Washer", 1e9, 1e6);
  const auto trades = lively_trades(12, kStart, "mr");
  for (std::size_t i = 0; i < 10; ++i) feed(trades[i], trades[i].timestamp + 1'000, "trade " + std::to_string(i));
  failing_mints_->insert(kEquivalenceMint);
  const MissingRecordCase& c = GetParam();
  if (c.before) c.before(*this, trades[10]);
  const runtime::Status outcome = road(trades[11], [&] {
    if (c.between) c.between(*this, trades[11]);
  });
  EXPECT_EQ(outcome.ok(), !c.reads) << (outcome.ok() ? "no read" : outcome.error());
  failing_mints_->erase(kEquivalenceMint);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingRecord, ::testing::ValuesIn(kMissingRecordCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Cases, RecordEdgeCase, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(History, ReadsAfterTheFirstTrade,
                         ::testing::Values(std::size_t{0}, std::size_t{database::kPoolTradesReadPerMint}));

}  // namespace
}  // namespace quorvel::radar
