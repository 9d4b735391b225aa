#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/trading_config.hpp"
#include "data_folder_reads.hpp"
#include "database/database.hpp"
#include "deferred_kill.hpp"
#include "fakes/swap_api.hpp"
#include "fakes/token_stream.hpp"
#include "seed_database.hpp"
#include "served_binary.hpp"
#include "simulated_market.hpp"
#include "stored_trades.hpp"
#include "support/bridge_client.hpp"
#include "support/quorvel_process.hpp"
#include "support/text_lines.hpp"

// SIGKILL at moments drawn from a fixed seed while the binary buys a streamed
// token in simulation and sells it in take-profit steps, a page opens and
// closes trades by hand and saves a setting, and the stream plays the
// token's trades at full speed. After each kill, before anything opens the
// folder again, it must hold every trade, step, close and setting the page
// was told of, in a sound database whose every row agrees with itself, and
// whole time-stamp files.
namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kToken = "4b111ed04b111ed04b111ed04b111ed04b111ed04b111ed04b111ed04b111ed0";
constexpr const char* kRoadMint = "KillRoadM1ntDDDDDDDDDDDDDDDDDDDDDDDDDDDDpump";
constexpr int kKills = 20;
constexpr std::uint32_t kSeed = 20261216;
// The price the road buys at whenever it holds no trade of the token, and
// the moves that reach its two steps (+20 %: half sold, +50 %: the rest).
constexpr double kBasePrice = 4.0e-08;
constexpr double kFirstStepMove = 1.25;
constexpr double kLastStepMove = 1.6;
// Trades of the token the stream plays after each call of the page.
constexpr int kBurst = 10;
constexpr const char* kManualClose = "Manual Close (User Action)";
// Without its moment within this, the road is stuck: a failure.
constexpr auto kRoadBound = 120s;

// The tokens traded by hand: one open trade each at most, none streamed, so
// no engine sells them; their data is two hours old, too old for a buy.
std::string manual_mint(int k) {
  std::string mint = "KillHand" + std::string(1, static_cast<char>('A' + k)) + "M1nt";
  mint.resize(40, 'D');
  return mint + "pump";
}
constexpr int kManualMints = 5;

// When a run's kill comes: a delay after the page is answered, after the
// run's first automatic buy is told, or after its first take-profit step is.
struct KillMoment {
  enum class After { PageAnswered, Bought, StepSold } after;
  std::chrono::milliseconds delay;
};

std::vector<KillMoment> draw_kill_moments() {
  std::mt19937 rng(kSeed);
  std::vector<KillMoment> moments;
  for (int run = 0; run < kKills; ++run) {
    const auto after = static_cast<KillMoment::After>(rng() % 3);
    const auto longest = after == KillMoment::After::PageAnswered ? 1500u : 400u;
    moments.push_back({after, std::chrono::milliseconds(rng() % longest)});
  }
  return moments;
}

// What the page was told of one trade by hand. An unanswered call leaves
// its effect open: the kill may land before or after its commit.
struct Manual {
  enum class State { MaybeOpened, Opened, MaybeClosed, Closed } state;
  std::string mint;
  double sell_price = 0.0;
  std::int64_t close_date = 0;
};

// What the page heard of the automatic trades: lower bounds on what is stored.
struct Told {
  std::set<std::string> opened;
  std::map<std::string, std::size_t> steps_sold;  // the highest step number told
  std::set<std::string> closed;
};

// The token's automatic trade that the road is driving, if one is open.
struct RoadTrade {
  std::string id;
  double buy_price = 0.0;
  std::size_t steps_sold = 0;
};

struct Figures {
  int kills = 0;
  int opens_answered = 0;
  int closes_answered = 0;
  int saves_answered = 0;
  int cuts_committed = 0;
  int cuts_not_committed = 0;
  int auto_buys_told = 0;
  int steps_told = 0;
  int auto_closes_told = 0;
  std::size_t rows_checked = 0;
  std::size_t auto_rows_checked = 0;
  std::size_t stream_trades = 0;
};

std::map<std::string, std::string> settings_of(const std::string& text) {
  std::map<std::string, std::string> settings;
  for (const std::string& line : lines_of(text)) {
    const auto eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string::npos) continue;
    settings[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return settings;
}

bool whole_settings_text(const std::string& text) {
  if (text.empty() || text.back() != '\n') return false;
  const std::vector<std::string> lines = lines_of(text);
  return std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.empty() || line.front() == '#' || line.find('=') != std::string::npos;
  });
}

std::size_t bytes_hash(const fs::path& file) { return std::hash<std::string>{}(read_file(file)); }

// The last lines of the binary's log.
std::string log_tail(const fs::path& log, std::size_t count = 80) {
  const std::vector<std::string> lines = lines_of(read_file(log));
  std::string tail;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
  return tail;
}

class KillSurvival : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = fs::path(std::getenv("QUORVEL_DATA_DIR")) / "kill-survival";
    fs::remove_all(data_dir_);
    fs::create_directories(data_dir_);
    // Every connection gets the token's creation; the road's trades follow
    // on the run's own connection.
    fakes::StreamScript script;
    script.steps.push_back(fakes::StreamStep::text(road_creation(kRoadMint).dump()));
    stream_.set_script(script);
    market_.answer_buys(0.1);
    market_.api.answer(fakes::SwapApi::Route::Quote,
                       fakes::FakeResponse::json(swap_quote(kSolMint, kRoadMint, "100000000", "2500000000000000")));
    std::ofstream(data_dir_ / "settings.conf") << market_.settings(stream_.url());
    mark_set_up(data_dir_);
    seeded_settings_ = settings_of(read_file(data_dir_ / "settings.conf"));
    seed_database();
    started_ms_ = now_ms();
  }
  void TearDown() override {
    process_.reset();
    fs::remove_all(data_dir_);
  }

  void seed_database() {
    runtime::Result<database::Database> opened = open_seed_database(data_dir_);
    ASSERT_TRUE(opened.ok()) << opened.error();
    config::GlobalTradingConfig config = simulated_trading_config();
    // Room for the trades by hand beside the token's one trade at a time.
    config.max_concurrent_trades = 100000;
    config.max_total_sol_at_risk = 100000.0;
    config.buy_once_only = false;
    // The take-profit steps are the only exit of the token's trades.
    config.stop_loss_pct = 99.0;
    config.trailing_stop_enabled = false;
    config.score_exit_enabled = false;
    config.take_profit.mode = "partial_steps";
    config.take_profit.steps = {{20.0, 50.0}, {50.0, 100.0}};
    const runtime::Status seeded = seed_simulated_trading(*opened, config, "degen", json::object(), 1000.0);
    ASSERT_TRUE(seeded.ok()) << seeded.error();
    // A start closes the open trades of tokens it holds no metadata for, and
    // drops the metadata of tokens that never traded; the stream's trades
    // are stored only for a token whose metadata names it.
    SQLite::Database file((data_dir_ / "quorvel.db").string(), SQLite::OPEN_READWRITE);
    const auto seed_token = [&](const std::string& mint, const char* name, std::int64_t traded_at) {
      SQLite::Statement token(file, "INSERT INTO tokens_metadata (mint, name, symbol, uri, fetched_at) "
                                    "VALUES (?, ?, 'SEED', 'u', ?)");
      token.bind(1, mint);
      token.bind(2, name);
      token.bind(3, static_cast<std::int64_t>(now_ms()));
      token.exec();
      SQLite::Statement traded(file,
                               "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, "
                               "token_amount, sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, "
                               "market_cap_sol, pool, timestamp) VALUES (?, ?, 'Trader', 'buy', 1.0, 1.0, 1.0, 1.0, "
                               "2.0e-08, 20.0, 'pump', ?)");
      traded.bind(1, "SigSeed" + mint);
      traded.bind(2, mint);
      traded.bind(3, traded_at);
      traded.exec();
    };
    seed_token(kRoadMint, kRoadName, now_ms());
    for (int k = 0; k < kManualMints; ++k) seed_token(manual_mint(k), "By Hand", now_ms() - 2 * 3'600'000);
  }

  // Started, and its page answered by the pool; null after a failure recorded.
  std::unique_ptr<BridgeClient> start() {
    process_ = std::make_unique<QuorvelProcess>(std::vector<std::string>{"--serve", "--port", "0"},
                                                market_.environment(data_dir_, kToken));
    const auto line = process_->first_line(60s);
    const auto port = line ? served_port(*line) : std::nullopt;
    if (!port) {
      ADD_FAILURE() << line.value_or("no line") << "\n" << process_->err();
      return nullptr;
    }
    auto page = BridgeClient::connect(*port, Handshake{kToken});
    if (!page) {
      ADD_FAILURE() << "no page";
      return nullptr;
    }
    // The pool comes up after the server: asked again until it answers.
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      const json answer = page->call("count_open_trades");
      if (answer.contains("ok")) return page;
      if (std::chrono::steady_clock::now() > until || !answer.contains("id")) {
        ADD_FAILURE() << answer.dump() << "\n" << process_->err();
        return nullptr;
      }
      std::this_thread::sleep_for(50ms);
    }
  }

  json manual_trade(const std::string& id, const std::string& mint) const {
    return {{"id", id},
            {"mint", mint},
            {"symbol", "HAND"},
            {"name", "By Hand"},
            {"amountSOL", 0.01},
            {"buyPrice", 2.0e-08},
            {"currentPrice", 2.0e-08},
            {"openDate", now_ms()},
            {"status", "open"},
            {"mode", "simulation"},
            {"maxChangePct", 0.0},
            {"signature", nullptr},
            {"sellPrice", nullptr},
            {"closeDate", nullptr}};
  }

  // The answer, or none when the connection ended first (a send to a gone
  // binary throws).
  static std::optional<json> answer_of(BridgeClient& page, const std::string& command, const json& args) {
    try {
      json answer = page.call(command, args);
      if (!answer.contains("id")) return std::nullopt;
      return answer;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // What the page heard: the automatic trades' buys, steps and closes, each
  // a bound on what is stored, and the run's kill armed at its moment.
  void hear(BridgeClient& page, DeferredKill& kill, const KillMoment& moment) {
    for (const json& frame : page.take_other_frames()) {
      if (!frame.contains("event")) continue;
      const std::string event = frame.at("event");
      const json& payload = frame.at("payload");
      if (event == "new-trade") {
        const json& trade = payload.contains("trade") ? payload.at("trade") : payload;
        if (!trade.value("auto", false)) continue;
        const std::string id = trade.at("id");
        if (told_.opened.insert(id).second) ++figures_.auto_buys_told;
        if (trade.at("mint") == kRoadMint && road_.id != id) road_ = RoadTrade{id, trade.at("buyPrice").get<double>(), 0};
        if (moment.after == KillMoment::After::Bought) kill.arm(moment.delay);
      } else if (event == "take-profit-executed") {
        const std::string id = payload.at("trade_id");
        const std::size_t step = payload.at("step");
        told_.steps_sold[id] = std::max(told_.steps_sold[id], step);
        ++figures_.steps_told;
        if (road_.id == id) road_.steps_sold = std::max(road_.steps_sold, step);
        if (moment.after == KillMoment::After::StepSold) kill.arm(moment.delay);
      } else if (event == "trade-update" && payload.value("id", "") == road_.id) {
        // A restored engine may have sold a step before this page came: the
        // road goes on from what the trade shows.
        std::size_t sold = 0;
        for (const json& step : payload.value("steps", json::array())) sold += step.value("status", "") == "executed";
        road_.steps_sold = std::max(road_.steps_sold, sold);
        if (payload.value("status", "") == "closed") road_ = RoadTrade{};
      } else if (event == "closed-trade") {
        const std::string id = payload.at("id");
        if (!payload.value("auto", false)) continue;
        if (told_.closed.insert(id).second) ++figures_.auto_closes_told;
        if (road_.id == id) road_ = RoadTrade{};
      }
    }
  }

  // A burst of the token's trades at the price the road needs next: the
  // base price to buy, then the moves that sell its steps.
  void feed_road(std::size_t connection) {
    if (stream_.connection_count() < connection) return;
    double price = kBasePrice;
    if (!road_.id.empty()) price = road_.buy_price * (road_.steps_sold == 0 ? kFirstStepMove : kLastStepMove);
    for (int i = 0; i < kBurst; ++i) {
      stream_.send(connection, fakes::StreamStep::text(road_buy(kRoadMint, next_stream_trade_++, price).dump()));
    }
    figures_.stream_trades += kBurst;
  }

  std::vector<std::string> open_manual_ids() const {
    std::vector<std::string> ids;
    for (const auto& [id, m] : manual_) {
      if (m.state == Manual::State::Opened) ids.push_back(id);
    }
    return ids;
  }
  std::optional<std::string> free_manual_mint() const {
    for (int k = 0; k < kManualMints; ++k) {
      const std::string mint = manual_mint(k);
      const bool held = std::any_of(manual_.begin(), manual_.end(), [&](const auto& entry) {
        return entry.second.mint == mint && entry.second.state != Manual::State::Closed;
      });
      if (!held) return mint;
    }
    return std::nullopt;
  }

  // Calls until one is cut by the kill: true then. False, with a failure
  // recorded, for a call unanswered without a kill or a road that never
  // reached the run's moment.
  bool run_until_killed(BridgeClient& page, DeferredKill& kill, const KillMoment& moment, std::size_t connection,
                        std::mt19937& rng, int run) {
    const auto began = std::chrono::steady_clock::now();
    for (int n = 0;; ++n) {
      if (!kill.armed() && std::chrono::steady_clock::now() - began > kRoadBound) {
        ADD_FAILURE() << "run " << run << ": the road never reached its kill moment";
        return false;
      }
      const std::vector<std::string> open = open_manual_ids();
      const std::optional<std::string> free_mint = free_manual_mint();
      const unsigned pick = rng() % 8;
      std::string command;
      json args;
      std::function<void(const json&)> answered;
      std::function<void()> cut;
      if (pick == 0) {
        const std::string url = "https://127.0.0.1:9/rpc-" + std::to_string(run) + "-" + std::to_string(n);
        command = "update_rpc_settings";
        args = {{"heliusRpc", ""}, {"quicknodeRpc", url}};
        cut = [this, url] { maybe_saved_ = url; };
        answered = [this, url](const json& ok) {
          EXPECT_EQ(ok, "RPC settings updated successfully");
          saved_ = url;
          ++figures_.saves_answered;
        };
      } else if (free_mint && (open.empty() || pick % 2 == 0)) {
        const std::string id = "sim-kill-" + std::to_string(run) + "-" + std::to_string(n);
        manual_[id] = Manual{Manual::State::MaybeOpened, *free_mint};
        command = "open_manual_trade";
        args = {{"trade", manual_trade(id, *free_mint)}};
        cut = [] {};
        answered = [this, id](const json&) {
          manual_[id].state = Manual::State::Opened;
          ++figures_.opens_answered;
        };
      } else if (!open.empty()) {
        const std::string id = open[rng() % open.size()];
        Manual& m = manual_[id];
        m.state = Manual::State::MaybeClosed;
        m.sell_price = 2.0e-08 * (1.0 + 0.001 * (n % 500));
        m.close_date = now_ms();
        command = "close_trade_by_id";
        args = {{"id", id}, {"sellPrice", m.sell_price}, {"timestamp", m.close_date}};
        cut = [] {};
        answered = [this, id](const json& ok) {
          EXPECT_EQ(ok, 1) << id;
          manual_[id].state = Manual::State::Closed;
          ++figures_.closes_answered;
        };
      } else {
        continue;
      }
      const std::optional<json> answer = answer_of(page, command, args);
      hear(page, kill, moment);
      if (!answer) {
        if (kill.fired()) {
          cut();
          return true;
        }
        ADD_FAILURE() << "run " << run << ": " << command << " unanswered, and no kill was sent";
        return false;
      }
      if (!answer->contains("ok")) {
        ADD_FAILURE() << "run " << run << ": " << command << " " << args.dump() << " refused: " << answer->dump();
        return false;
      }
      answered(answer->at("ok"));
      feed_road(connection);
    }
  }

  // The data folder as the kill left it; nothing here writes to it.
  void check_folder() {
    const fs::path db_file = data_dir_ / "quorvel.db";
    const fs::path wal_file = data_dir_ / "quorvel.db-wal";
    const std::size_t db_before = bytes_hash(db_file);
    const std::size_t wal_before = bytes_hash(wal_file);
    std::map<std::string, StoredTrade> stored;
    {
      SQLite::Database db = open_untouched(db_file);
      EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
      stored = read_stored_trades(db);
    }
    if (fs::exists(data_dir_ / "rugpulls.db")) {
      SQLite::Database rugpulls = open_untouched(data_dir_ / "rugpulls.db");
      EXPECT_EQ(rugpulls.execAndGet("PRAGMA integrity_check").getString(), "ok") << "rugpulls.db";
    }
    EXPECT_EQ(bytes_hash(db_file), db_before) << "the check changed quorvel.db";
    EXPECT_EQ(bytes_hash(wal_file), wal_before) << "the check changed the write-ahead log";

    for (const auto& [id, t] : stored) {
      for (const std::string& fault : row_faults(t)) ADD_FAILURE() << id << ": " << fault;
      ++figures_.rows_checked;
    }
    check_manual_trades(stored);
    check_automatic_trades(stored);
    check_settings();
    check_stamps();
  }

  void check_manual_trades(const std::map<std::string, StoredTrade>& stored) {
    for (auto& [id, m] : manual_) {
      const auto row = stored.find(id);
      const bool found = row != stored.end();
      switch (m.state) {
        case Manual::State::Opened:
          EXPECT_TRUE(found) << id << " answered as opened, lost";
          if (found) EXPECT_EQ(row->second.status, "open") << id << " closed: " << row->second.close_reason.value_or("");
          break;
        case Manual::State::Closed:
          EXPECT_TRUE(found) << id << " answered as closed, lost";
          if (!found) break;
          EXPECT_EQ(row->second.status, "closed") << id;
          EXPECT_EQ(row->second.sell_price, m.sell_price) << id;
          EXPECT_EQ(row->second.close_date, m.close_date) << id;
          EXPECT_EQ(row->second.close_reason, kManualClose) << id;
          break;
        case Manual::State::MaybeOpened:
          if (found) EXPECT_EQ(row->second.status, "open") << id;
          (found ? figures_.cuts_committed : figures_.cuts_not_committed)++;
          break;
        case Manual::State::MaybeClosed:
          EXPECT_TRUE(found) << id << " opened before, lost";
          if (found) (row->second.status == "closed" ? figures_.cuts_committed : figures_.cuts_not_committed)++;
          break;
      }
      if (found) EXPECT_FALSE(row->second.automatic) << id;
      // What the kill left undecided is settled by what is stored.
      if (!found) continue;
      if (row->second.status == "closed") {
        m.state = Manual::State::Closed;
        m.sell_price = row->second.sell_price.value_or(0.0);
        m.close_date = row->second.close_date.value_or(0);
      } else {
        m.state = Manual::State::Opened;
      }
    }
    std::erase_if(manual_, [](const auto& entry) { return entry.second.state == Manual::State::MaybeOpened; });
  }

  // Automatic trades: only of the streamed token; whatever was told of them
  // or seen stored at an earlier check is still stored; the trade the road
  // drives next is the one left open.
  void check_automatic_trades(const std::map<std::string, StoredTrade>& stored) {
    road_ = RoadTrade{};
    for (const auto& [id, t] : stored) {
      if (manual_.contains(id)) continue;
      EXPECT_TRUE(t.automatic) << id << " never asked for";
      if (!t.automatic) continue;
      ++figures_.auto_rows_checked;
      EXPECT_EQ(t.mint, kRoadMint) << id;
      EXPECT_EQ(id.rfind("trade_", 0), 0u) << id;
      EXPECT_EQ(t.signature.value_or("").rfind("SIM_", 0), 0u) << id << " " << t.signature.value_or("no signature");
      EXPECT_EQ(t.steps.size(), 2u) << id;
      if (t.status != "closed") {
        EXPECT_TRUE(road_.id.empty()) << "two open trades of the token: " << road_.id << ", " << id;
        road_ = RoadTrade{id, t.buy_price, t.executed_steps()};
      }
    }
    std::set<std::string> known = told_.opened;
    for (const auto& [id, seen] : seen_) known.insert(id);
    for (const std::string& id : known) {
      const auto row = stored.find(id);
      if (row == stored.end()) {
        ADD_FAILURE() << id << " told or seen as bought, lost";
        continue;
      }
      const StoredTrade& t = row->second;
      if (told_.closed.contains(id)) EXPECT_EQ(t.status, "closed") << id << " told as closed";
      const std::size_t told_steps = told_.steps_sold.contains(id) ? told_.steps_sold.at(id) : 0;
      for (std::size_t step = 0; step < told_steps && step < t.steps.size(); ++step) {
        EXPECT_EQ(t.steps[step].status, "executed") << id << " step " << step + 1 << " told as sold";
      }
      const auto before = seen_.find(id);
      if (before == seen_.end()) continue;
      if (before->second.status == "closed") EXPECT_EQ(t.status, "closed") << id << " seen closed before";
      for (std::size_t step = 0; step < before->second.steps.size() && step < t.steps.size(); ++step) {
        if (before->second.steps[step].status == "executed") {
          EXPECT_EQ(t.steps[step], before->second.steps[step]) << id << " step " << step + 1 << " seen sold before";
        }
      }
    }
    for (const auto& [id, t] : stored) {
      if (t.automatic) seen_[id] = t;
    }
  }

  // Whole, with every seeded key as it was and the endpoint the page was
  // last answered for (or the one a cut save asked for).
  void check_settings() {
    const std::string text = read_file(data_dir_ / "settings.conf");
    EXPECT_TRUE(whole_settings_text(text)) << text;
    const std::map<std::string, std::string> settings = settings_of(text);
    for (const auto& [key, value] : seeded_settings_) {
      const auto found = settings.find(key);
      EXPECT_TRUE(found != settings.end() && found->second == value) << key << " lost from\n" << text;
    }
    const auto quicknode = settings.find("QUICKNODE_RPC_URL");
    const std::string stored = quicknode == settings.end() ? "" : quicknode->second;
    EXPECT_TRUE(stored == saved_ || (maybe_saved_ && stored == *maybe_saved_))
        << "QUICKNODE_RPC_URL '" << stored << "', answered as saved: '" << saved_ << "'";
    if (maybe_saved_) (stored == *maybe_saved_ ? figures_.cuts_committed : figures_.cuts_not_committed)++;
    saved_ = stored;
    maybe_saved_.reset();
  }

  // Digits only, a moment of this test, and never earlier than the last.
  void check_stamps() {
    for (const char* stamp : {"last_activity.txt", "last_shutdown.txt"}) {
      if (!fs::exists(data_dir_ / stamp)) continue;
      const std::string text = read_file(data_dir_ / stamp);
      const bool digits =
          !text.empty() && text.size() < 19 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
      EXPECT_TRUE(digits) << stamp << ": '" << text << "'";
      if (!digits) continue;
      std::int64_t ms = std::stoll(text);
      if (ms < 1'700'000'000'000) ms *= 1000;  // written in whole seconds
      EXPECT_GE(ms, started_ms_ / 1000 * 1000 - 60'000) << stamp << ": " << text;
      EXPECT_LE(ms, now_ms() + 60'000) << stamp << ": " << text;
      EXPECT_GE(ms, stamps_[stamp]) << stamp << " went back: " << text;
      stamps_[stamp] = ms;
    }
  }

  std::size_t stored_open() const {
    SQLite::Database db = open_untouched(data_dir_ / "quorvel.db");
    return static_cast<std::size_t>(
        db.execAndGet("SELECT COUNT(*) FROM trades WHERE status IN ('open', 'partial')").getInt64());
  }

  std::size_t stored_rows() const {
    SQLite::Database db = open_untouched(data_dir_ / "quorvel.db");
    return static_cast<std::size_t>(db.execAndGet("SELECT COUNT(*) FROM trades").getInt64());
  }

  void print_failure_context(int run, const KillMoment& moment) const {
    static const char* const kAfter[] = {"page answered", "first automatic buy", "first step sold"};
    std::cout << "run " << run << ": kill " << moment.delay.count() << " ms after the "
              << kAfter[static_cast<int>(moment.after)] << "\n==== log tail\n"
              << log_tail(data_dir_ / "quorvel.log") << "\n";
  }

  fs::path data_dir_;
  fakes::FakeTokenStream stream_{fakes::TokenStreamOptions{.ignore_timing = true}};
  SimulatedMarket market_;
  std::map<std::string, std::string> seeded_settings_;
  std::int64_t started_ms_ = 0;
  std::unique_ptr<QuorvelProcess> process_;
  std::map<std::string, Manual> manual_;
  Told told_;
  std::map<std::string, StoredTrade> seen_;
  RoadTrade road_;
  int next_stream_trade_ = 1;
  std::string saved_;
  std::optional<std::string> maybe_saved_;
  std::map<std::string, std::int64_t> stamps_;
  Figures figures_;
};

TEST_F(KillSurvival, EveryToldTradeStepAndSettingOutlivesASigkillAtAnyMoment) {
  const auto started = std::chrono::steady_clock::now();
  const std::vector<KillMoment> moments = draw_kill_moments();
  std::mt19937 rng(kSeed + 1);
  for (int run = 0; run < kKills; ++run) {
    const std::size_t connection = stream_.connection_count() + 1;
    std::unique_ptr<BridgeClient> page = start();
    ASSERT_TRUE(page) << "run " << run;
    bool cut = false;
    {
      DeferredKill kill(*process_);
      if (moments[run].after == KillMoment::After::PageAnswered) kill.arm(moments[run].delay);
      cut = run_until_killed(*page, kill, moments[run], connection, rng, run);
    }
    if (!cut) {
      print_failure_context(run, moments[run]);
      return;
    }
    ASSERT_EQ(process_->wait_exit(60s), 128 + SIGKILL) << process_->err();
    ++figures_.kills;
    EXPECT_LE(stream_.connection_count(), connection) << "run " << run << ": one stream connection per run";
    page.reset();
    process_.reset();
    check_folder();
    if (HasFailure()) {
      print_failure_context(run, moments[run]);
      return;
    }
  }
  // A last start reads what the kills left and answers for it; its clean
  // stop leaves the folder as sound, with both time stamps.
  const std::size_t left_open = stored_open();
  const std::size_t rows_before = stored_rows();
  std::unique_ptr<BridgeClient> page = start();
  ASSERT_TRUE(page);
  const json open = page->call("count_open_trades");
  page.reset();
  process_->signal(SIGTERM);
  EXPECT_EQ(process_->wait_exit(60s), 0) << process_->err();
  process_.reset();
  // Meanwhile the road's open trades may sell a step on the cached price,
  // and on a slow start the buy engine may open new ones.
  const std::size_t after_stop = stored_open();
  const std::size_t rows_after = stored_rows();
  const std::size_t bought = rows_after > rows_before ? rows_after - rows_before : 0;
  const std::size_t answered_open = open.value("ok", json(0)).get<std::size_t>();
  EXPECT_TRUE(answered_open <= left_open + bought && answered_open + bought >= after_stop)
      << open.dump() << " open trades answered; " << left_open << " left by the kills, " << after_stop
      << " after the stop, " << bought << " bought meanwhile";
  check_folder();
  EXPECT_TRUE(fs::exists(data_dir_ / "last_shutdown.txt"));
  EXPECT_TRUE(fs::exists(data_dir_ / "last_activity.txt"));
  // The run covered what it claims to.
  EXPECT_GT(figures_.opens_answered, 0);
  EXPECT_GT(figures_.closes_answered, 0);
  EXPECT_GT(figures_.saves_answered, 0);
  EXPECT_GT(figures_.auto_buys_told, 0);
  EXPECT_GT(figures_.steps_told, 0);
  EXPECT_GT(figures_.auto_closes_told, 0);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::duration<double>>(std::chrono::steady_clock::now() - started).count();
  std::cout << "kills " << figures_.kills << "; answered: " << figures_.opens_answered << " opens, "
            << figures_.closes_answered << " closes, " << figures_.saves_answered << " settings saves; calls cut by a kill "
            << figures_.cuts_committed + figures_.cuts_not_committed << " (" << figures_.cuts_committed
            << " committed); told: " << figures_.auto_buys_told << " automatic buys, " << figures_.steps_told
            << " steps sold, " << figures_.auto_closes_told << " automatic closes; rows checked "
            << figures_.rows_checked << " (" << figures_.auto_rows_checked << " automatic); stream trades "
            << figures_.stream_trades << "; run time " << seconds << " s\n";
}

}  // namespace
}  // namespace quorvel::testing
