// Replays a generated token stream through the real stream client as fast as
// it takes it and prints messages per second and the time from a frame's
// arrival to its stored row and to its token update.
//
//   bench_stream_replay [--tokens N] [--trades N] [--seed N]
//   bench_stream_replay --write FILE [--small]   writes a fixture instead
//
// Rows go to a SQLite file through one write worker thread, a request and a
// one-shot reply per row, as the database pool's write worker takes them.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "fakes/stream_fixture.hpp"
#include "fakes/stream_services.hpp"
#include "fakes/token_stream.hpp"
#include "runtime/channel.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "websocket/message_processing.hpp"
#include "websocket/stream_connection.hpp"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

// When the frame now being processed arrived; messages are handled one at a time.
struct Timings {
  std::mutex mutex;
  Clock::time_point arrival;
  std::vector<double> to_row_us;
  std::vector<double> to_update_us;
  std::size_t messages = 0;
  Clock::time_point first;
  Clock::time_point last;

  void note(std::vector<double>& into) {
    std::lock_guard lock(mutex);
    into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - arrival).count());
  }
};

class SqliteRowSink : public websocket::RawTransactionSink {
 public:
  struct Request {
    database::RawTransaction tx;
    runtime::OneShot<Status>::Sender reply;
  };

  SqliteRowSink(const std::filesystem::path& file, std::shared_ptr<Timings> timings) : timings_(std::move(timings)) {
    auto [tx, rx] = runtime::Channel<Request>::make();
    requests_.emplace(std::move(tx));
    worker_ = std::thread([file, rx = std::move(rx)]() mutable { serve(file, rx); });
  }
  ~SqliteRowSink() override {
    requests_.reset();
    worker_.join();
  }

  runtime::Task<Status> insert_raw_transaction(const database::RawTransaction& tx) override {
    auto [reply, answer] = runtime::OneShot<Status>::make();
    Status queued = requests_->send(Request{tx, std::move(reply)});
    if (!queued.ok()) co_return Status::failure("Database pool disconnected");
    auto result = co_await answer.recv();
    if (!result.ok()) co_return Status::failure("Database operation cancelled");
    if (tx.tx_type != "create") timings_->note(timings_->to_row_us);
    co_return std::move(result).value();
  }

 private:
  static void serve(const std::filesystem::path& file, runtime::Channel<Request>::Receiver& rx) {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=NORMAL");
    db.exec(R"(CREATE TABLE IF NOT EXISTS raw_transactions (signature TEXT PRIMARY KEY, mint TEXT NOT NULL,
        trader_public_key TEXT NOT NULL, tx_type TEXT NOT NULL, token_amount REAL NOT NULL, sol_amount REAL NOT NULL,
        v_tokens_in_bonding_curve REAL NOT NULL, v_sol_in_bonding_curve REAL NOT NULL, price REAL NOT NULL,
        market_cap_sol REAL NOT NULL, pool TEXT NOT NULL, timestamp INTEGER NOT NULL, inserted_at INTEGER,
        comprehensive_score REAL, block INTEGER))");
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO raw_transactions VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    while (auto request = rx.recv_blocking()) {
      const auto& tx = request->tx;
      insert.reset();
      insert.bind(1, tx.signature);
      insert.bind(2, tx.mint);
      insert.bind(3, tx.trader_public_key);
      insert.bind(4, tx.tx_type);
      insert.bind(5, tx.token_amount);
      insert.bind(6, tx.sol_amount);
      insert.bind(7, tx.v_tokens_in_bonding_curve);
      insert.bind(8, tx.v_sol_in_bonding_curve);
      insert.bind(9, tx.price);
      insert.bind(10, tx.market_cap_sol);
      insert.bind(11, tx.pool);
      insert.bind(12, static_cast<std::int64_t>(tx.timestamp));
      if (tx.inserted_at) {
        insert.bind(13, static_cast<std::int64_t>(*tx.inserted_at));
      } else {
        insert.bind(13);
      }
      insert.bind(14);
      if (tx.block) {
        insert.bind(15, static_cast<std::int64_t>(*tx.block));
      } else {
        insert.bind(15);
      }
      insert.exec();
      (void)request->reply.send(Status{});
    }
  }

  std::shared_ptr<Timings> timings_;
  std::optional<runtime::Channel<Request>::Sender> requests_;
  std::thread worker_;
};

// Notes when each stored trade's token update goes out.
class TimedRadar : public websocket::RadarTransactions {
 public:
  explicit TimedRadar(std::shared_ptr<Timings> timings) : timings_(std::move(timings)) {}
  runtime::Task<Status> process_radar_transaction(const database::RawTransaction& tx) override {
    if (tx.tx_type != "create") timings_->note(timings_->to_update_us);
    co_return Status{};
  }

 private:
  std::shared_ptr<Timings> timings_;
};

runtime::Task<Status> timed_message(std::shared_ptr<const websocket::StreamServices> services,
                                    std::shared_ptr<Timings> timings, std::string text) {
  {
    std::lock_guard lock(timings->mutex);
    timings->arrival = Clock::now();
    if (timings->messages++ == 0) timings->first = timings->arrival;
  }
  Status handled = co_await websocket::process_stream_message(*services, std::move(text));
  std::lock_guard lock(timings->mutex);
  timings->last = Clock::now();
  co_return handled;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  fakes::StreamFixtureOptions options;
  options.tokens = 1000;
  options.trades = 100000;
  std::string write_to;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--tokens") options.tokens = std::stoul(next());
    if (arg == "--trades") options.trades = std::stoul(next());
    if (arg == "--seed") options.seed = static_cast<std::uint32_t>(std::stoul(next()));
    if (arg == "--write") write_to = next();
    if (arg == "--small") options = fakes::small_session_options();
  }
  const auto fixture = fakes::generate_stream_fixture(options);
  if (!write_to.empty()) {
    std::ofstream(write_to, std::ios::binary) << fixture.jsonl();
    std::printf("wrote %zu lines to %s\n", fixture.lines.size(), write_to.c_str());
    return 0;
  }

  const auto folder = std::filesystem::temp_directory_path() / fmt::format("quorvel-bench-{}", ::getpid());
  std::filesystem::create_directories(folder);
  runtime::ScopedRuntime runtime;
  auto timings = std::make_shared<Timings>();
  auto backend = std::make_shared<fakes::FakeStreamBackend>();
  for (const auto& token : fixture.tokens) backend->gate_admits(token.mint, {token.name, token.symbol, token.creator, 1e9, 0.0});
  auto services = std::make_shared<websocket::StreamServices>(backend->services());
  services->transactions = std::make_shared<SqliteRowSink>(folder / "bench.db", timings);
  services->radar = std::make_shared<TimedRadar>(timings);
  services->console = [](const std::string&) {};

  fakes::FakeTokenStream stream({.ignore_timing = true});
  stream.set_script(fixture.script());
  websocket::WebSocketStateCell state;
  websocket::WebSocketClient client;
  client.websocket_url = stream.url();
  client.state = &state;
  client.handle_message = [services, timings](std::string text) {
    return timed_message(services, timings, std::move(text));
  };
  auto running = runtime::spawn(websocket::run_websocket_connection(client));
  const std::size_t expected = fixture.lines.size();
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(timings->mutex);
    if (timings->messages >= expected && timings->last >= timings->arrival) break;
  }
  running.abort();
  (void)runtime::block_on(running.join());

  std::lock_guard lock(timings->mutex);
  const double seconds = std::chrono::duration<double>(timings->last - timings->first).count();
  std::printf("messages            %zu (%zu tokens, %zu trades, %zu stored)\n", timings->messages, options.tokens,
              options.trades, timings->to_row_us.size());
  std::printf("elapsed             %.3f s\n", seconds);
  std::printf("messages per second %.0f\n", static_cast<double>(timings->messages) / seconds);
  std::printf("arrival -> row      p50 %.1f us  p99 %.1f us\n", percentile(timings->to_row_us, 0.50),
              percentile(timings->to_row_us, 0.99));
  std::printf("arrival -> update   p50 %.1f us  p99 %.1f us\n", percentile(timings->to_update_us, 0.50),
              percentile(timings->to_update_us, 0.99));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
