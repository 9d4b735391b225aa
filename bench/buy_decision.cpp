// From the frame of the trade that makes the default strategy buy to the buy
// decision, on the live road: the real stream client reading a loopback
// stream at a steady rate (5,000 messages a second unless told), the pool's
// workers on a SQLite file, the token cache, the radar, the candle book fed
// by the stream's writes as the application feeds it (a held trade at its
// hold), the price bus fed from every token update as the trading system
// feeds it, and the buy worker with the Bollinger strategy active, its
// passes in windows of one second. Prints the time from the arrival of each
// buying trade's frame to its "🎯 [BUY-APPROVED]" line, with the processors
// the run used, and beside it, in the same run, a bare chain of thread
// hand-offs at the same rate: the machine's floor.
//
// Each buying token has 24 flat one-second candles stored beforehand. Its
// dip comes live before a burst of a generated session's trades, and the
// check refuses it; then, after two windows of messages that the screening
// drops (trades of mints never admitted), its buying trade is the first
// stored trade of a window, so the pass it wakes is the one that decides. A
// buying trade that arrived later in a window would be decided by the next
// window's pass, up to a window later: that wait is the worker's windows,
// not the road's work, and is shown apart when it happens.
//
//   bench_buy_decision [--rate N] [--buys N]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "handoff_chain.hpp"
#include "processor_use.hpp"
#include "quiet_stdout.hpp"
#include "app/candle_book_feed.hpp"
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
#include "log/log.hpp"
#include "radar/radar_transaction.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "strategy/config_cache.hpp"
#include "strategy/price_bus.hpp"
#include "strategy/strategy_manager.hpp"
#include "strategy/trade_reads_feeding_books.hpp"
#include "stream/message_processing.hpp"
#include "stream/metadata/mint_sets.hpp"
#include "stream/pool_stream_store.hpp"
#include "stream/stream_connection.hpp"
#include "trading/buy/buy_cooldown.hpp"
#include "trading/buy/global_buy_engine.hpp"
#include "trading/trading_system.hpp"

namespace {

using namespace quorvel;
using quorvel::runtime::Status;
using Clock = std::chrono::steady_clock;
using bench::percentile;

constexpr double kAimP99Ms = 5.0;
constexpr std::size_t kFlatCandles = 24;
constexpr double kFlatPrice = 3e-8;
// A pass that comes this much later than its buying trade's frame was a
// later window's.
constexpr double kLaterWindowMs = 200.0;
constexpr const char* kApproved = "🎯 [BUY-APPROVED] Token ";

// A mint the screening knows by its first eight characters.
std::string buying_mint(std::size_t k) {
  static constexpr char kDigits[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::string code;
  for (int i = 0; i < 5; ++i, k /= 58) code.insert(code.begin(), kDigits[k % 58]);
  return "Bnc" + code + std::string(32, 'x') + "pump";
}

nlohmann::json trade_message(const std::string& signature, const std::string& mint, double price, double sol) {
  return {{"signature", signature},        {"mint", mint},      {"traderPublicKey", "BenchBouncer"},
          {"txType", "buy"},               {"tokenAmount", sol / price}, {"solAmount", sol},
          {"vTokensInBondingCurve", 8e8}, {"vSolInBondingCurve", 40.0}, {"marketCapSol", price * 1e9},
          {"price", price},                {"pool", "pump"}};
}

std::string step(const nlohmann::json& message) { return nlohmann::json{{"message", message}}.dump(); }

// When each buying trade arrived and when its buy was decided.
struct Decisions {
  std::mutex mutex;
  std::map<std::string, std::size_t> index_of_short;  // first eight characters -> buying token
  std::map<std::string, std::string> mint_of_short;   // of every admitted token
  std::vector<std::optional<Clock::time_point>> arrived;
  std::vector<std::optional<double>> decided_ms;
  std::size_t messages = 0;
  Clock::time_point first;
  Clock::time_point last;

  void frame(const std::string& text, Clock::time_point at) {
    std::lock_guard lock(mutex);
    if (messages++ == 0) first = at;
    last = at;
    constexpr std::string_view kBuying = "\"bounce-buy-";
    const auto found = text.find(kBuying);
    if (found == std::string::npos) return;
    const std::size_t k = std::strtoul(text.c_str() + found + kBuying.size(), nullptr, 10);
    if (k < arrived.size()) arrived[k] = at;
  }
  // The buy that follows an approval cools its mint down; without a wallet
  // here, the approval is recorded as that buy would record it.
  void line(const std::string& text) {
    const auto now = Clock::now();
    const auto at = text.find(kApproved);
    if (at == std::string::npos) return;
    const std::string short_mint = text.substr(at + std::string_view(kApproved).size(), 8);
    std::lock_guard lock(mutex);
    if (const auto mint = mint_of_short.find(short_mint); mint != mint_of_short.end()) {
      runtime::spawn(trading::BUY_COOLDOWN_MANAGER.record_result(mint->second, trading::buy_attempt::Success{}));
    }
    const auto k = index_of_short.find(short_mint);
    if (k == index_of_short.end() || !arrived[k->second] || decided_ms[k->second]) return;
    decided_ms[k->second] = std::chrono::duration<double, std::milli>(now - *arrived[k->second]).count();
  }
};

// The trading system's feed of the price bus: every token update the road
// emits becomes a price update; the rest is dropped.
class PriceFeed final : public events::EventEmitter {
 public:
  explicit PriceFeed(std::shared_ptr<strategy::PriceBus> bus) : bus_(std::move(bus)) {}
  Status emit(std::string_view, const nlohmann::json&) const override { return {}; }
  Status emit(std::string_view event, const events::JsonText& payload) const override {
    if (event == "individual-token-update") runtime::spawn(trading::TradingSystem::on_individual_token_update(bus_, payload.text));
    return {};
  }

 private:
  std::shared_ptr<strategy::PriceBus> bus_;
};

// The metadata rows are stored before the replay, as the gate would have.
class StoredGate final : public stream::NewTokenGate {
 public:
  void start(quorvel::stream::metadata::NewToken) override {}
};

runtime::Task<stream::ScreenedMessage> timed_message(std::shared_ptr<const stream::StreamServices> services,
                                                        std::shared_ptr<Decisions> decisions, std::string text) {
  decisions->frame(text, Clock::now());
  co_return co_await stream::screen_stream_message(services, std::move(text));
}

// The session's tokens and the buying tokens: metadata rows, the buying
// tokens' flat candles hours before the run, one a second.
void store_before_the_run(const std::string& path, const fakes::StreamFixture& session, std::size_t buys) {
  auto opened = database::Database::open(path);
  if (!opened.ok()) {
    std::fprintf(stderr, "open %s: %s\n", path.c_str(), opened.error().c_str());
    std::exit(1);
  }
  database::Database db = std::move(opened).value();
  std::vector<database::TokenMetadata> rows;
  const auto row_of = [](const std::string& mint, const std::string& name, const std::string& symbol,
                         const std::string& creator) {
    database::TokenMetadata row;
    row.mint = mint;
    row.name = name;
    row.symbol = symbol;
    row.uri = "https://ipfs.example.invalid/ipfs/" + mint;
    row.fetched_at = runtime::synced_now_ms();
    row.dev_address = creator;
    row.total_supply = 1e9;
    return row;
  };
  for (const auto& token : session.tokens)
    if (!token.rejected) rows.push_back(row_of(token.mint, token.name, token.symbol, token.creator));
  std::vector<database::RawTransaction> flat;
  const std::int64_t start_ms = runtime::synced_now_ms() - 3 * 3'600'000;
  for (std::size_t k = 0; k < buys; ++k) {
    const std::string mint = buying_mint(k);
    rows.push_back(row_of(mint, "Bounce " + std::to_string(k), "BNC", "BenchCreator"));
    for (std::size_t i = 0; i < kFlatCandles; ++i) {
      database::RawTransaction t;
      t.signature = fmt::format("bounce-flat-{}-{}", k, i);
      t.mint = mint;
      t.trader_public_key = "BenchBouncer";
      t.tx_type = "buy";
      t.sol_amount = 0.1;
      t.token_amount = 0.1 / kFlatPrice;
      t.price = kFlatPrice;
      t.pool = "pump";
      t.timestamp = t.timestamp_ms = start_ms + static_cast<std::int64_t>(k * 60 + i) * 1000;
      flat.push_back(std::move(t));
    }
  }
  (void)db.batch_insert_token_metadata(rows);
  (void)db.batch_insert_raw_transactions(flat);
}

// Per buying token: its dip, a burst of the session, two windows of trades
// of mints never admitted, then its buying trade.
std::vector<std::string> script_lines(const fakes::StreamFixture& session, std::size_t buys, double rate) {
  const std::size_t burst = static_cast<std::size_t>(rate * 0.4);
  // Two windows: the worker works off the burst's updates in the first.
  const std::size_t quiet = static_cast<std::size_t>(rate * 2.2);
  std::vector<std::string> unlisted;
  for (int i = 0; i < 7; ++i) unlisted.push_back(step({{"txType", "buy"}, {"mint", "Unlisted" + std::to_string(i)}}));
  std::vector<std::string> lines;
  std::size_t next = 0;
  const auto session_steps = [&](std::size_t count) {
    for (std::size_t i = 0; i < count && next < session.lines.size(); ++i) lines.push_back(session.lines[next++]);
  };
  for (std::size_t k = 0; k < buys; ++k) {
    const std::string mint = buying_mint(k);
    lines.push_back(step(trade_message(fmt::format("bounce-dip-{}", k), mint, kFlatPrice * 0.9, 0.1)));
    session_steps(burst);
    for (std::size_t i = 0; i < quiet; ++i) lines.push_back(unlisted[i % unlisted.size()]);
    lines.push_back(step(trade_message(fmt::format("bounce-buy-{}", k), mint, kFlatPrice * 21.0, 2.0)));
  }
  return lines;
}

runtime::Task<void> mark_admitted(const fakes::StreamFixture& session, std::size_t buys, stream::metadata::MintSets& sets) {
  for (const auto& token : session.tokens)
    if (!token.rejected) co_await sets.add_to_anti_spam_cache(token.mint);
  for (std::size_t k = 0; k < buys; ++k) co_await sets.add_to_anti_spam_cache(buying_mint(k));
}

int run(double rate, std::size_t buys, const std::string& path) {
  fakes::StreamFixtureOptions options;
  options.tokens = 40;
  options.trades = static_cast<std::size_t>(rate * 0.4) * buys;
  options.start_seconds = runtime::synced_now_ms() / 1000;
  const auto session = fakes::generate_stream_fixture(options);
  store_before_the_run(path, session, buys);
  const std::vector<std::string> lines = script_lines(session, buys, rate);

  auto created = database::DatabasePool::create(path);
  if (!created.ok()) {
    std::fprintf(stderr, "pool: %s\n", created.error().c_str());
    return 1;
  }
  database::DatabasePool pool = std::move(created).value();
  auto shared_pool = std::make_shared<const database::DatabasePool>(pool);
  database::set_database_pool(pool);
  cache::set_pool_token_store_reads(
      std::make_shared<strategy::TradeReadsFeedingBooks>(std::make_shared<cache::PoolTokenStore>(pool)));

  config::GlobalTradingConfig global;
  global.timeframe_mode = config::TimeframeMode::Timeframe;
  global.timeframe_seconds = 1;
  global.max_age_minutes = 1e6;
  config::TradingConfiguration config = config::default_strategy_configs();
  config.global_config = global;
  config.active_strategy = "bollinger";
  // The entry threshold at the candidates' floor: the road's own scores
  // decide who is a candidate, the candles what is bought.
  config.strategies.at("bollinger").entry_threshold = 20.0;
  const bool stored = runtime::block_on(pool.save_global_trading_config(global)).ok() &&
                      runtime::block_on(pool.set_active_strategy("bollinger")).ok() &&
                      runtime::block_on(pool.save_strategy_config("bollinger", config.strategies.at("bollinger"))).ok();
  if (!stored) return 1;
  (void)strategy::CONFIG_CACHE.publish(strategy::ConfigCache::create(5));
  auto manager = std::make_shared<strategy::StrategyManager>(shared_pool);
  if (!runtime::block_on(manager->load_strategies(config)).ok()) return 1;

  auto bus = std::make_shared<strategy::PriceBus>();
  auto feed = std::make_shared<PriceFeed>(bus);
  events::set_event_emitter(feed);
  (void)cache::init_candle_manager(std::make_shared<cache::CandleManager>(0), feed);

  auto decisions = std::make_shared<Decisions>();
  decisions->arrived.resize(buys);
  decisions->decided_ms.resize(buys);
  for (std::size_t k = 0; k < buys; ++k) {
    decisions->index_of_short[buying_mint(k).substr(0, 8)] = k;
    decisions->mint_of_short[buying_mint(k).substr(0, 8)] = buying_mint(k);
  }
  for (const auto& token : session.tokens) decisions->mint_of_short[token.mint.substr(0, 8)] = token.mint;
  logging::set_level(logging::Level::Info);
  logging::set_line_observer([decisions](const std::string& line) { decisions->line(line); });

  trading::BuyEngineHandles handles;
  handles.events = feed;
  handles.db_pool = shared_pool;
  handles.trading_config = std::make_shared<runtime::AsyncMutex<config::TradingConfiguration>>(config);
  handles.price_bus = bus;
  handles.strategy_params = std::make_shared<runtime::AsyncMutex<config::StrategyParameters>>();
  handles.strategy_manager = manager;
  auto [stop_tx, stop_rx] = trading::BuyEngineStop::make();
  auto worker = runtime::spawn(
      trading::GlobalBuyEngine::run_buy_worker(trading::BuyWorkerInputs{handles, bus->subscribe(), std::move(stop_rx)}));

  stream::metadata::MintSets sets;
  runtime::block_on(mark_admitted(session, buys, sets));
  auto store = std::make_shared<stream::PoolStreamStore>(pool);
  auto services = std::make_shared<stream::StreamServices>();
  services->transactions = std::make_shared<app::CandleBookFeed>(store);
  services->tokens = store;
  services->cache = std::make_shared<cache::StreamCacheInvalidation>();
  services->radar = std::make_shared<radar::StreamRadar>();
  services->events = feed;
  services->gate = std::make_shared<StoredGate>();
  services->anti_spam_cache = &sets.anti_spam_cache;
  services->metadata_mints = &sets.metadata_mints;
  services->console = [](const std::string&) {};

  std::string jsonl;
  for (const auto& line : lines) jsonl += line + "\n";
  auto script = fakes::parse_stream_script(jsonl);
  if (!script.ok()) {
    std::fprintf(stderr, "script: %s\n", script.error().c_str());
    return 1;
  }
  fakes::FakeTokenStream stream({.steps_per_second = rate});
  stream.set_script(std::move(script).value());
  stream::WebSocketStateCell state;
  stream::WebSocketClient client;
  client.websocket_url = stream.url();
  client.state = &state;
  client.handle_message = [services, decisions](std::string text) {
    return timed_message(services, decisions, std::move(text));
  };
  bench::ProcessorUse processors;
  {
    const quorvel::bench::QuietStdout quiet;
    auto running = runtime::spawn(stream::run_websocket_connection(client));
    const auto give_up = Clock::now() + std::chrono::seconds(static_cast<long>(lines.size() / rate) + 30);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard lock(decisions->mutex);
      if (decisions->messages >= lines.size() || Clock::now() > give_up) break;
    }
    processors.stop();
    // The last buying trade's pass.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    running.abort();
    (void)runtime::block_on(running.join());
    (void)stop_tx.send(std::monostate{});
    (void)runtime::block_on(worker.join());
  }
  logging::set_line_observer({});

  std::lock_guard lock(decisions->mutex);
  std::vector<double> in_window;
  std::vector<double> later;
  std::size_t arrived = 0;
  for (std::size_t k = 0; k < buys; ++k) {
    if (decisions->arrived[k]) ++arrived;
    if (!decisions->decided_ms[k]) continue;
    (*decisions->decided_ms[k] < kLaterWindowMs ? in_window : later).push_back(*decisions->decided_ms[k]);
  }
  const double seconds = std::chrono::duration<double>(decisions->last - decisions->first).count();
  std::printf("messages            %zu in %.2f s = %.0f messages/s (paced at %.0f/s)\n", decisions->messages, seconds,
              static_cast<double>(decisions->messages) / seconds, rate);
  std::printf("buying trades       %zu arrived, %zu decided in their own window, %zu by a later window's pass, "
              "%zu undecided\n",
              arrived, in_window.size(), later.size(), buys - in_window.size() - later.size());
  std::printf("frame -> buy decision, own window: p50 %.3f ms, p99 %.3f ms, max %.3f ms (aim: p99 under %.0f ms)\n",
              percentile(in_window, 0.50), percentile(in_window, 0.99), percentile(in_window, 1.0), kAimP99Ms);
  if (!later.empty()) {
    std::printf("frame -> buy decision, later window: p50 %.1f ms, max %.1f ms\n", percentile(later, 0.50),
                percentile(later, 1.0));
  }
  processors.print();
  const auto chain = bench::handoff_chain(rate, decisions->messages);
  bench::print_chain(chain);
  bench::print_against_chain("frame -> decision", percentile(in_window, 0.50) * 1000.0,
                             percentile(in_window, 0.99) * 1000.0, chain);
  database::clear_database_pool();
  cache::set_pool_token_store_reads(nullptr);
  events::set_event_emitter(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double rate = 5'000.0;
  std::size_t buys = 40;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--rate") rate = std::stod(next());
    if (arg == "--buys") buys = std::stoul(next());
  }
  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  ::setenv("QUORVEL_DATA_DIR", dir.c_str(), 1);
  int rc = 0;
  {
    runtime::ScopedRuntime scoped;
    rc = run(rate, buys, dir + "/quorvel.db");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
