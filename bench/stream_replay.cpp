// Replays a generated token stream through the live road: the real stream
// client, the database pool's workers on a SQLite file, the token cache, the
// radar and the candle builder. Prints messages per second, the time from a
// frame's arrival to its stored row (a held row once its write is queued),
// to its "individual-token-update" and to its write's commit, and each figure against its bound, with the processors the run used, the
// bytes of write-ahead log each stored trade cost, and, in the same run, a
// bare chain of as many thread hand-offs at the same rate: the floor that
// the machine puts under the road.
//
//   bench_stream_replay [--tokens N] [--trades N] [--seed N]   as fast as the road takes it
//   bench_stream_replay --paced N [...]                        N messages per second
//   bench_stream_replay --lanes N [...]                        N lanes (default: the client's)
//   bench_stream_replay --write FILE [--small]                 writes a fixture instead
//   bench_stream_replay --mix [...]                            the service's live mix, in its current shape
//   bench_stream_replay --current [...]                        the session in the service's current shape
//
// At full speed the aim is 20,000 messages per second (the goal beyond,
// 50,000), set beside SQLite's own batched insert of the same rows on the same
// file; paced, it is the 1 ms aim and a single-row commit on that file.
// The live mix is what the service sends at about 1,000 events a second: a
// third transfers and half trades of other launchpads, dropped unread. Its
// aim is to keep the frames it reads on at the road's full-speed figure of
// today, 19,000 a second.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "handoff_chain.hpp"
#include "log_bytes.hpp"
#include "processor_use.hpp"
#include "cache/cache_services.hpp"
#include "cache/candle_manager.hpp"
#include "cache/candle_tick.hpp"
#include "cache/pool_token_store.hpp"
#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "fakes/stream_fixture.hpp"
#include "fakes/token_stream.hpp"
#include "radar/radar_transaction.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "stream/message_processing.hpp"
#include "stream/metadata/mint_sets.hpp"
#include "stream/pool_stream_store.hpp"
#include "stream/stream_connection.hpp"

namespace {

using namespace quorvel;
using quorvel::runtime::Status;
using Clock = std::chrono::steady_clock;
using bench::percentile;

constexpr double kAimMessagesPerSecond = 20'000.0;
constexpr double kGoalMessagesPerSecond = 50'000.0;
constexpr double kAimP99Us = 1'000.0;
constexpr double kAimKeptPerSecond = 19'000.0;
constexpr double kMixTransferShare = 1.0 / 3.0;
constexpr double kMixOtherVenueShare = 0.5;

// When each message arrived. A lane runs one token's messages one at a time,
// so while a message's road runs, its mint's arrival is that message's.
struct Timings {
  std::mutex mutex;
  std::unordered_map<std::string, Clock::time_point> arrival_of_mint;
  std::vector<double> to_row_us;
  std::vector<double> to_update_us;
  std::vector<double> to_commit_us;
  std::size_t commits_pending = 0;
  std::size_t messages = 0;
  std::size_t roads_running = 0;
  Clock::time_point first;
  Clock::time_point last;

  void note(std::vector<double>& into, const std::string& mint) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    const auto arrival = arrival_of_mint.find(mint);
    if (arrival == arrival_of_mint.end()) return;
    into.push_back(std::chrono::duration<double, std::micro>(now - arrival->second).count());
  }
  // The arrival of the message whose held write is being queued.
  std::optional<Clock::time_point> commit_queued(const std::string& mint) {
    std::lock_guard lock(mutex);
    ++commits_pending;
    const auto arrival = arrival_of_mint.find(mint);
    if (arrival == arrival_of_mint.end()) return std::nullopt;
    return arrival->second;
  }
  void commit_answered(std::optional<Clock::time_point> arrival) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    if (arrival) to_commit_us.push_back(std::chrono::duration<double, std::micro>(now - *arrival).count());
    --commits_pending;
    last = std::max(last, now);
  }
};

// The pool's store, noting when each trade reads as stored and when its
// write is committed: at once for a row written while the road waits, and
// for a held row, once its write is queued and once it is answered. The
// road runs on meanwhile, so a commit is noted against the arrival of the
// message that queued it.
class TimedRows final : public stream::RawTransactionSink {
 public:
  TimedRows(std::shared_ptr<stream::PoolStreamStore> store, std::shared_ptr<Timings> timings)
      : store_(std::move(store)), timings_(std::move(timings)) {}

  runtime::Task<Status> insert_raw_transaction(const database::RawTransaction& tx) override {
    Status stored = co_await store_->insert_raw_transaction(tx);
    if (tx.tx_type != "create") {
      timings_->note(timings_->to_row_us, tx.mint);
      timings_->note(timings_->to_commit_us, tx.mint);
    }
    co_return stored;
  }
  std::unique_ptr<Hold> hold(const database::RawTransaction& tx) override { return store_->hold(tx); }
  runtime::Task<Status> queue_held(std::unique_ptr<Hold> hold, database::RawTransaction tx) override {
    const bool trade = tx.tx_type != "create";
    if (trade) timings_->note(timings_->to_row_us, tx.mint);
    auto arrival = timings_->commit_queued(tx.mint);
    if (!trade) arrival.reset();
    return answered(store_->queue_held(std::move(hold), std::move(tx)), arrival);
  }

 private:
  runtime::Task<Status> answered(runtime::Task<Status> answer, std::optional<Clock::time_point> arrival) {
    Status stored = co_await std::move(answer);
    timings_->commit_answered(arrival);
    co_return stored;
  }

  std::shared_ptr<stream::PoolStreamStore> store_;
  std::shared_ptr<Timings> timings_;
};

// Notes when each token update reaches the front end; drops every event.
class TimedEvents final : public events::EventEmitter {
 public:
  explicit TimedEvents(std::shared_ptr<Timings> timings) : timings_(std::move(timings)) {}
  Status emit(std::string_view event, const nlohmann::json& payload) const override {
    if (event == "individual-token-update" && payload.contains("mint") && payload["mint"].is_string()) {
      timings_->note(timings_->to_update_us, payload["mint"].get<std::string>());
    }
    return {};
  }
  // The mint is the update's first: found without parsing the whole record,
  // which would cost the lanes more than the road's own work.
  Status emit(std::string_view event, const events::JsonText& payload) const override {
    if (event != "individual-token-update") return {};
    constexpr std::string_view kKey = "\"mint\":\"";
    const auto start = payload.text.find(kKey);
    if (start == std::string::npos) return {};
    const auto from = start + kKey.size();
    const auto end = payload.text.find('"', from);
    if (end != std::string::npos) timings_->note(timings_->to_update_us, payload.text.substr(from, end - from));
    return {};
  }

 private:
  std::shared_ptr<Timings> timings_;
};

// The metadata rows are stored before the replay, as the gate would have
// stored them, so that admission does not hang on its timing.
class StoredGate final : public stream::NewTokenGate {
 public:
  void start(quorvel::stream::metadata::NewToken) override {}
};

runtime::Task<Status> timed_road(std::shared_ptr<Timings> timings, std::string mint, Clock::time_point arrival,
                                 runtime::Task<Status> road) {
  {
    std::lock_guard lock(timings->mutex);
    timings->arrival_of_mint[mint] = arrival;
  }
  Status handled = co_await std::move(road);
  std::lock_guard lock(timings->mutex);
  timings->last = std::max(timings->last, Clock::now());
  --timings->roads_running;
  co_return handled;
}

runtime::Task<stream::ScreenedMessage> timed_message(std::shared_ptr<const stream::StreamServices> services,
                                                        std::shared_ptr<Timings> timings, std::string text) {
  const auto arrival = Clock::now();
  {
    std::lock_guard lock(timings->mutex);
    if (timings->messages == 0) timings->first = arrival;
  }
  stream::ScreenedMessage screened = co_await stream::screen_stream_message(services, std::move(text));
  std::lock_guard lock(timings->mutex);
  ++timings->messages;
  if (screened.work) {
    ++timings->roads_running;
    screened.work->road = timed_road(timings, screened.work->mint, arrival, std::move(screened.work->road));
  } else {
    timings->last = std::max(timings->last, Clock::now());
  }
  co_return screened;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

database::Database open_or_exit(const std::string& path) {
  auto db = database::Database::open(path);
  if (!db.ok()) {
    std::fprintf(stderr, "open %s: %s\n", path.c_str(), db.error().c_str());
    std::exit(1);
  }
  return std::move(db).value();
}

// The metadata rows the gate stores for the tokens that pass screening,
// through the pool as the gate stores them.
runtime::Task<void> store_gate_rows(const database::DatabasePool& pool, const fakes::StreamFixture& fixture) {
  for (const auto& token : fixture.tokens) {
    if (token.rejected) continue;
    database::TokenMetadata row;
    row.mint = token.mint;
    row.name = token.name;
    row.symbol = token.symbol;
    row.uri = "https://ipfs.example.invalid/ipfs/" + token.mint;
    row.fetched_at = runtime::synced_now_ms();
    row.dev_address = token.creator;
    row.total_supply = 1e9;
    const Status stored = co_await pool.insert_token_metadata(std::move(row));
    if (!stored.ok()) std::fprintf(stderr, "metadata of %s: %s\n", token.mint.c_str(), stored.error().c_str());
  }
}

runtime::Task<void> mark_admitted(const fakes::StreamFixture& fixture, quorvel::stream::metadata::MintSets& sets) {
  for (const auto& token : fixture.tokens) {
    if (!token.rejected) co_await sets.add_to_anti_spam_cache(token.mint);
  }
}

std::vector<database::RawTransaction> stored_rows(const std::string& path) {
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  SQLite::Statement query(db,
                          "SELECT signature, mint, trader_public_key, tx_type, token_amount, sol_amount, "
                          "v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp, "
                          "comprehensive_score, block FROM raw_transactions ORDER BY rowid");
  std::vector<database::RawTransaction> rows;
  while (query.executeStep()) {
    database::RawTransaction t;
    t.signature = query.getColumn(0).getString();
    t.mint = query.getColumn(1).getString();
    t.trader_public_key = query.getColumn(2).getString();
    t.tx_type = query.getColumn(3).getString();
    t.token_amount = query.getColumn(4).getDouble();
    t.sol_amount = query.getColumn(5).getDouble();
    t.v_tokens_in_bonding_curve = query.getColumn(6).getDouble();
    t.v_sol_in_bonding_curve = query.getColumn(7).getDouble();
    t.price = query.getColumn(8).getDouble();
    t.market_cap_sol = query.getColumn(9).getDouble();
    t.pool = query.getColumn(10).getString();
    t.timestamp = query.getColumn(11).getInt64();
    if (!query.getColumn(12).isNull()) t.comprehensive_score = query.getColumn(12).getDouble();
    if (!query.getColumn(13).isNull()) t.block = query.getColumn(13).getInt64();
    rows.push_back(std::move(t));
  }
  return rows;
}

// SQLite's batched insert of the replay's rows, into the emptied table of the same file.
double batched_rows_per_second(const std::string& path, const std::vector<database::RawTransaction>& rows) {
  auto db = open_or_exit(path);
  (void)db.execute_statement("DELETE FROM raw_transactions", {});
  const auto start = Clock::now();
  const auto stored = db.batch_insert_raw_transactions(rows);
  const double seconds = seconds_since(start);
  if (!stored.ok()) std::fprintf(stderr, "batched insert: %s\n", stored.error().c_str());
  return static_cast<double>(rows.size()) / seconds;
}

// One row committed on its own, 1,000 times: p50 and p99 in microseconds.
std::pair<double, double> single_row_commit_us(const std::string& path, const database::RawTransaction& model) {
  auto db = open_or_exit(path);
  std::vector<double> times;
  for (int i = 0; i < 1'000; ++i) {
    database::RawTransaction t = model;
    t.signature = fmt::format("single-row-{}", i);
    const auto start = Clock::now();
    (void)db.insert_raw_transaction(t);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return {percentile(times, 0.50), percentile(times, 0.99)};
}

}  // namespace

int main(int argc, char** argv) {
  fakes::StreamFixtureOptions options;
  options.tokens = 1000;
  options.trades = 100000;
  std::string write_to;
  std::optional<double> paced;
  std::size_t lanes = stream::default_lane_count();
  bool mix = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--mix") continue;
    // Five dropped frames to each kept one: fewer trades keep the session in memory.
    mix = true;
    options.tokens = 200;
    options.trades = 20000;
    options.shape = fakes::StreamShape::Current;
    options.transfer_share = kMixTransferShare;
    options.other_venue_share = kMixOtherVenueShare;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--tokens") options.tokens = std::stoul(next());
    if (arg == "--trades") options.trades = std::stoul(next());
    if (arg == "--seed") options.seed = static_cast<std::uint32_t>(std::stoul(next()));
    if (arg == "--write") write_to = next();
    if (arg == "--small") options = fakes::small_session_options();
    if (arg == "--paced") paced = std::stod(next());
    if (arg == "--lanes") lanes = std::stoul(next());
    if (arg == "--current") options.shape = fakes::StreamShape::Current;
  }
  // A live stream's trades are stamped with the time they happen, and the
  // road's time windows (activity, candles, statistics) see them as recent.
  if (write_to.empty()) options.start_seconds = runtime::synced_now_ms() / 1000;
  const auto fixture = fakes::generate_stream_fixture(options);
  if (!write_to.empty()) {
    std::ofstream(write_to, std::ios::binary) << fixture.jsonl();
    std::printf("wrote %zu lines to %s\n", fixture.lines.size(), write_to.c_str());
    return 0;
  }

  const auto folder = std::filesystem::temp_directory_path() / fmt::format("quorvel-bench-replay-{}", ::getpid());
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "quorvel.db").string();
  runtime::ScopedRuntime runtime;
  auto timings = std::make_shared<Timings>();
  bench::LogBytes::start();
  auto created = database::DatabasePool::create(path);
  if (!created.ok()) {
    std::fprintf(stderr, "pool: %s\n", created.error().c_str());
    return 1;
  }
  database::DatabasePool pool = std::move(created).value();
  database::set_database_pool(pool);
  cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(pool));
  runtime::block_on(store_gate_rows(pool, fixture));
  auto events = std::make_shared<TimedEvents>(timings);
  events::set_event_emitter(events);
  (void)cache::init_candle_manager(std::make_shared<cache::CandleManager>(0), events);

  stream::metadata::MintSets sets;
  runtime::block_on(mark_admitted(fixture, sets));
  auto store = std::make_shared<stream::PoolStreamStore>(pool);
  auto services = std::make_shared<stream::StreamServices>();
  services->transactions = std::make_shared<TimedRows>(store, timings);
  services->tokens = store;
  services->cache = std::make_shared<cache::StreamCacheInvalidation>();
  services->radar = std::make_shared<radar::StreamRadar>();
  services->events = events;
  services->gate = std::make_shared<StoredGate>();
  services->anti_spam_cache = &sets.anti_spam_cache;
  services->metadata_mints = &sets.metadata_mints;
  services->console = [](const std::string&) {};

  fakes::FakeTokenStream stream({.ignore_timing = !paced, .steps_per_second = paced});
  stream.set_script(fixture.script());
  stream::WebSocketStateCell state;
  stream::WebSocketClient client;
  client.websocket_url = stream.url();
  client.state = &state;
  client.lanes = lanes;
  client.handle_message = [services, timings](std::string text) {
    return timed_message(services, timings, std::move(text));
  };
  bench::ProcessorUse processors;
  const std::uint64_t log_before = bench::LogBytes::written();
  auto running = runtime::spawn(stream::run_websocket_connection(client));
  const std::size_t expected = fixture.lines.size();
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(timings->mutex);
    if (timings->messages >= expected && timings->roads_running == 0 && timings->commits_pending == 0) break;
  }
  processors.stop();
  running.abort();
  (void)runtime::block_on(running.join());
  const std::uint64_t log_written = bench::LogBytes::written() - log_before;

  std::lock_guard lock(timings->mutex);
  const double seconds = std::chrono::duration<double>(timings->last - timings->first).count();
  const double per_second = static_cast<double>(timings->messages) / seconds;
  const double rows_per_second = static_cast<double>(timings->to_row_us.size()) / seconds;
  std::printf("messages            %zu (%zu tokens, %zu trades, %zu stored, %zu token updates)\n", timings->messages,
              options.tokens, options.trades, timings->to_row_us.size(), timings->to_update_us.size());
  std::printf("lanes               %zu\n", lanes);
  std::printf("elapsed             %.3f s%s\n", seconds, paced ? fmt::format(" (paced at {:.0f}/s)", *paced).c_str() : "");
  std::printf("messages per second %.0f (%.3f of the %.0f aim, %.3f of the %.0f goal)\n", per_second,
              per_second / kAimMessagesPerSecond, kAimMessagesPerSecond, per_second / kGoalMessagesPerSecond,
              kGoalMessagesPerSecond);
  const double row_p99 = percentile(timings->to_row_us, 0.99);
  const double update_p99 = percentile(timings->to_update_us, 0.99);
  const double row_p50 = percentile(timings->to_row_us, 0.50);
  const double update_p50 = percentile(timings->to_update_us, 0.50);
  std::printf("arrival -> row      p50 %.1f us  p99 %.1f us (%.2f of the 1 ms aim)  p99.9 %.1f us\n", row_p50, row_p99,
              row_p99 / kAimP99Us, percentile(timings->to_row_us, 0.999));
  std::printf("arrival -> update   p50 %.1f us  p99 %.1f us (%.2f of the 1 ms aim)  p99.9 %.1f us\n", update_p50,
              update_p99, update_p99 / kAimP99Us, percentile(timings->to_update_us, 0.999));
  const double commit_p50 = percentile(timings->to_commit_us, 0.50);
  const double commit_p99 = percentile(timings->to_commit_us, 0.99);
  std::printf("arrival -> commit   p50 %.1f us  p99 %.1f us  p99.9 %.1f us (the writer's own time beside the road)\n",
              commit_p50, commit_p99, percentile(timings->to_commit_us, 0.999));
  const auto stored = static_cast<double>(std::max<std::size_t>(timings->to_row_us.size(), 1));
  std::printf("log written         %.0f bytes a stored trade (%.1f pages of 4 KiB)\n",
              static_cast<double>(log_written) / stored, static_cast<double>(log_written) / stored / (4096 + 24));
  if (mix) {
    const std::uint64_t left = services->statistics->left_unread();
    const double kept_per_second = static_cast<double>(timings->messages - left) / seconds;
    std::printf("live mix            %zu frames: %llu left unread (transfers and other events %llu, other venues %llu)\n",
                timings->messages, static_cast<unsigned long long>(left),
                static_cast<unsigned long long>(services->statistics->unused_events.load()),
                static_cast<unsigned long long>(services->statistics->other_venues.load()));
    std::printf("kept frames per second %.0f (%.3f of the %.0f aim, today's full-speed road)\n", kept_per_second,
                kept_per_second / kAimKeptPerSecond, kAimKeptPerSecond);
  }
  processors.print();
  // As many pings as the road had messages, at its rate, after it.
  const auto chain = bench::handoff_chain(paced ? *paced : per_second, timings->messages);
  bench::print_chain(chain);
  bench::print_against_chain("arrival -> row", row_p50, row_p99, chain);
  bench::print_against_chain("arrival -> update", update_p50, update_p99, chain);
  bench::print_against_chain("arrival -> commit", commit_p50, commit_p99, chain);

  database::clear_database_pool();
  cache::set_pool_token_store_reads(nullptr);
  events::set_event_emitter(nullptr);
  const auto rows = stored_rows(path);
  if (paced) {
    const auto [single_p50, single_p99] = single_row_commit_us(path, rows.empty() ? database::RawTransaction{} : rows.front());
    std::printf("single-row commit   p50 %.1f us  p99 %.1f us on the same file; road p99 / commit p99: row %.2f, update %.2f\n",
                single_p50, single_p99, row_p99 / single_p99, update_p99 / single_p99);
  } else {
    const double batched = batched_rows_per_second(path, rows);
    std::printf("stored rows/s       %.0f; SQLite batched insert of the same %zu rows on the same file %.0f rows/s; "
                "road / batched = %.4f (messages/s / batched = %.4f)\n",
                rows_per_second, rows.size(), batched, rows_per_second / batched, per_second / batched);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
