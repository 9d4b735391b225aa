#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/database.hpp"
#include "fakes/token_stream.hpp"
#include "strategy/trading_config.hpp"
#include "support/bridge_client.hpp"
#include "support/quorvel_process.hpp"
#include "data_folder_reads.hpp"
#include "served_binary.hpp"

// SIGKILL at moments drawn from a fixed seed while a page opens and closes
// simulated trades by hand and the stream plays trades at full speed. After
// each kill the data folder must hold every trade the page was answered for,
// in the answered state, in a sound database, with whole settings and
// time-stamp files.
namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kToken = "4b111ed04b111ed04b111ed04b111ed04b111ed04b111ed04b111ed04b111ed0";
constexpr const char* kStreamedMint = "KillStreamM1ntDDDDDDDDDDDDDDDDDDDDDDDDDDpump";
// The trades by hand are of a mint the stream never prices, so no sell
// engine closes them on its own.
constexpr const char* kManualMint = "KillManualM1ntDDDDDDDDDDDDDDDDDDDDDDDDDDpump";
constexpr int kKills = 20;
constexpr std::uint32_t kSeed = 20261216;
// The longest a run lives once its page is answered.
constexpr int kMaxLifeMs = 1500;

json stream_message(int n) {
  if (n == 0) {
    return {{"mint", kStreamedMint}, {"name", "Kill Stream"}, {"symbol", "KILL"}, {"txType", "create"},
            {"traderPublicKey", "DevTraderKey1111111111111111111111111111111"},
            {"signature", "SigCreateKill" + std::string(75, '1')}, {"initialBuy", 49000000.0},
            {"marketCapSol", 30.0}, {"price", 3.0e-08}, {"solAmount", 1.0}, {"supply", 1000000000.0},
            {"pool", "pump"}, {"timestamp", now_ms()}, {"vSolInBondingCurve", 31.0},
            {"vTokensInBondingCurve", 1024000000.0}, {"uri", "https://ipfs.example.invalid/ipfs/QmKill"}};
  }
  std::string signature = "SigKillTrade" + std::to_string(n);
  signature.resize(88, '1');
  const double price = 3.0e-08 * (1.0 + 0.001 * (n % 50));
  return {{"mint", kStreamedMint}, {"txType", n % 3 == 0 ? "sell" : "buy"}, {"price", price},
          {"marketCapSol", price * 1e9}, {"solAmount", 0.1}, {"tokenAmount", 0.1 / price},
          {"signature", signature}, {"timestamp", now_ms()}, {"pool", "pump"},
          {"traderPublicKey", "Trader" + std::string(1, static_cast<char>('A' + n % 26)) + std::string(37, '1')},
          {"vSolInBondingCurve", 40.0}, {"vTokensInBondingCurve", 800000000.0}};
}

// What the page was told about one trade. An unanswered call leaves its
// effect open: the kill may land before or after its commit.
struct Expected {
  enum class State { MaybeOpened, Opened, MaybeClosed, Closed };
  State state;
};

struct Figures {
  int kills = 0;
  int opens_answered = 0;
  int closes_answered = 0;
  int calls_cut = 0;
  std::size_t rows_checked = 0;
};

class KillSurvival : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = fs::path(std::getenv("QUORVEL_DATA_DIR")) / "kill-survival";
    fs::remove_all(data_dir_);
    fs::create_directories(data_dir_);
    fakes::StreamScript script;
    for (int n = 0; n < 3000; ++n) script.steps.push_back(fakes::StreamStep::text(stream_message(n).dump()));
    stream_.set_script(script);
    std::ofstream(data_dir_ / "settings.conf") << "WEBSOCKET_URL=" << stream_.url() << "\n";
    mark_set_up(data_dir_);
    settings_ = read_file(data_dir_ / "settings.conf");
    seed_database();
  }
  void TearDown() override { fs::remove_all(data_dir_); }

  void seed_database() {
    auto opened = database::Database::open((data_dir_ / "quorvel.db").string());
    ASSERT_TRUE(opened.ok()) << opened.error();
    database::Database& db = *opened;
    ASSERT_TRUE(db.init_config_tables().ok());
    strategy::GlobalTradingConfig config;
    config.trading_mode = "simulation";
    config.trading_enabled = false;  // only the page opens trades
    config.buy_amount_sol = 0.01;
    config.max_concurrent_trades = 100000;
    config.max_total_sol_at_risk = 100000.0;
    config.max_trades_per_token = 100000;
    config.stop_loss_pct = 99.0;
    config.take_profit.mode = "sell_all";
    ASSERT_TRUE(db.save_global_trading_config(config).ok());
    ASSERT_TRUE(db.store_initial_balance(1000.0).ok());
    // A start closes the open trades of tokens it holds no metadata for, and
    // drops the metadata of tokens that never traded.
    SQLite::Database file((data_dir_ / "quorvel.db").string(), SQLite::OPEN_READWRITE);
    SQLite::Statement token(file, "INSERT INTO tokens_metadata (mint, uri, fetched_at) VALUES (?, 'u', ?)");
    token.bind(1, kManualMint);
    token.bind(2, static_cast<std::int64_t>(now_ms()));
    token.exec();
    SQLite::Statement traded(file,
                             "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
                             "sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, "
                             "pool, timestamp) VALUES ('SigKillManual', ?, 'Trader', 'buy', 1.0, 1.0, 1.0, 1.0, "
                             "2.0e-08, 20.0, 'pump', ?)");
    traded.bind(1, kManualMint);
    traded.bind(2, static_cast<std::int64_t>(now_ms()));
    traded.exec();
  }

  // Started, and its page answered by the pool; null after a failure recorded.
  std::unique_ptr<BridgeClient> start() {
    process_ = std::make_unique<QuorvelProcess>(std::vector<std::string>{"--serve", "--port", "0"},
                                                ServedBinary::environment(data_dir_, kToken));
    const auto line = process_->first_line(60s);
    const std::string prefix = "Quorvel UI: http://127.0.0.1:";
    if (!line || line->rfind(prefix, 0) != 0) {
      ADD_FAILURE() << line.value_or("no line") << "\n" << process_->err();
      return nullptr;
    }
    auto page = BridgeClient::connect(static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size()))),
                                      Handshake{kToken});
    if (!page) {
      ADD_FAILURE() << "no page";
      return nullptr;
    }
    // The pool comes up after the server: asked again until it answers.
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      const json answer = page->call("count_open_trades");
      if (answer.contains("ok")) return page;
      if (std::chrono::steady_clock::now() > until || answer.at("err") == "no answer") {
        ADD_FAILURE() << answer.dump() << "\n" << process_->err();
        return nullptr;
      }
      std::this_thread::sleep_for(50ms);
    }
  }

  json manual_trade(const std::string& id) const {
    return {{"id", id},
            {"mint", kManualMint},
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

  // Opens and closes trades until the kill cuts the page off.
  void trade_until_killed(BridgeClient& page, std::mt19937& rng, int run) {
    std::vector<std::string> open_ids;
    for (const auto& [id, e] : expected_) {
      if (e.state == Expected::State::Opened) open_ids.push_back(id);
    }
    for (int n = 0;; ++n) {
      const bool close = !open_ids.empty() && rng() % 3 == 0;
      if (close) {
        const std::size_t pick = rng() % open_ids.size();
        const std::string id = open_ids[pick];
        open_ids.erase(open_ids.begin() + static_cast<std::ptrdiff_t>(pick));
        expected_[id].state = Expected::State::MaybeClosed;
        const json answer =
            page.call("close_trade_by_id", {{"id", id}, {"sellPrice", 3.0e-08}, {"timestamp", now_ms()}});
        if (answer.contains("ok")) {
          ASSERT_EQ(answer.at("ok"), 1) << id;
          expected_[id].state = Expected::State::Closed;
          ++figures_.closes_answered;
          continue;
        }
        ASSERT_EQ(answer.at("err"), "no answer") << id;
      } else {
        const std::string id = "sim-kill-" + std::to_string(run) + "-" + std::to_string(n);
        expected_[id].state = Expected::State::MaybeOpened;
        const json answer = page.call("open_manual_trade", {{"trade", manual_trade(id)}});
        if (answer.contains("ok")) {
          expected_[id].state = Expected::State::Opened;
          open_ids.push_back(id);
          ++figures_.opens_answered;
          continue;
        }
        ASSERT_EQ(answer.at("err"), "no answer") << id;
      }
      ++figures_.calls_cut;
      return;
    }
  }

  // The data folder as the kill left it, before anything opens it again.
  void check_folder() {
    SQLite::Database db((data_dir_ / "quorvel.db").string(), SQLite::OPEN_READWRITE);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    SQLite::Statement rows(db, "SELECT id, status, close_date, sell_price, close_reason FROM trades");
    std::map<std::string, std::string> status_of;
    std::map<std::string, std::string> reason_of;
    while (rows.executeStep()) {
      const std::string id = rows.getColumn(0).getString();
      const std::string status = rows.getColumn(1).getString();
      const bool close_written =
          !rows.getColumn(2).isNull() && !rows.getColumn(3).isNull() && !rows.getColumn(4).isNull();
      const bool close_blank = rows.getColumn(2).isNull() && rows.getColumn(3).isNull();
      if (status == "closed") {
        EXPECT_TRUE(close_written) << id << " closed without its close columns";
      } else {
        EXPECT_EQ(status, "open") << id;
        EXPECT_TRUE(close_blank) << id << " open with close columns written";
      }
      status_of[id] = status;
      reason_of[id] = rows.getColumn(4).isNull() ? "" : rows.getColumn(4).getString();
      ++figures_.rows_checked;
    }
    for (auto& [id, e] : expected_) {
      const auto row = status_of.find(id);
      switch (e.state) {
        case Expected::State::Opened:
          EXPECT_NE(row, status_of.end()) << id << " answered as opened, lost";
          if (row != status_of.end()) EXPECT_EQ(row->second, "open") << id << " closed: " << reason_of[id];
          break;
        case Expected::State::Closed:
          EXPECT_NE(row, status_of.end()) << id << " answered as closed, lost";
          if (row != status_of.end()) EXPECT_EQ(row->second, "closed") << id;
          break;
        case Expected::State::MaybeOpened:
          if (row != status_of.end()) EXPECT_EQ(row->second, "open") << id;
          break;
        case Expected::State::MaybeClosed:
          EXPECT_NE(row, status_of.end()) << id << " opened before, lost";
          break;
      }
      // What the kill left undecided is settled by what is stored.
      if (row == status_of.end()) continue;
      e.state = row->second == "closed" ? Expected::State::Closed : Expected::State::Opened;
    }
    for (const auto& [id, status] : status_of) EXPECT_TRUE(expected_.contains(id)) << id << " never asked for";
    std::erase_if(expected_, [](const auto& entry) { return entry.second.state == Expected::State::MaybeOpened; });

    EXPECT_EQ(read_file(data_dir_ / "settings.conf"), settings_);
    for (const char* stamp : {"last_activity.txt", "last_shutdown.txt"}) {
      if (!fs::exists(data_dir_ / stamp)) continue;
      const std::string text = read_file(data_dir_ / stamp);
      EXPECT_TRUE(!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
          << stamp << ": '" << text << "'";
    }
  }

  fs::path data_dir_;
  fakes::FakeTokenStream stream_{fakes::TokenStreamOptions{.ignore_timing = true}};
  std::string settings_;
  std::unique_ptr<QuorvelProcess> process_;
  std::map<std::string, Expected> expected_;
  Figures figures_;
};

TEST_F(KillSurvival, EveryAnsweredTradeOutlivesASigkillAtAnyMoment) {
  const auto started = std::chrono::steady_clock::now();
  std::mt19937 rng(kSeed);
  for (int run = 0; run < kKills; ++run) {
    std::unique_ptr<BridgeClient> page = start();
    ASSERT_TRUE(page) << "run " << run;
    const int life_ms = static_cast<int>(rng() % kMaxLifeMs);
    std::thread killer([&, life_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(life_ms));
      process_->signal(SIGKILL);
    });
    trade_until_killed(*page, rng, run);
    killer.join();
    ASSERT_EQ(process_->wait_exit(60s), 128 + SIGKILL) << process_->err();
    ++figures_.kills;
    page.reset();
    process_.reset();
    check_folder();
    if (HasFailure()) {
      std::cout << "run " << run << " killed after " << life_ms << " ms\n==== log\n"
                << read_file(data_dir_ / "quorvel.log") << "\n";
      return;
    }
  }
  // A last start reads what the kills left and answers for it.
  std::unique_ptr<BridgeClient> page = start();
  ASSERT_TRUE(page);
  const json open = page->call("count_open_trades");
  const auto still_open = std::count_if(expected_.begin(), expected_.end(), [](const auto& entry) {
    return entry.second.state == Expected::State::Opened;
  });
  EXPECT_EQ(open.value("ok", json(-1)), still_open) << open.dump();
  page.reset();
  process_->signal(SIGTERM);
  EXPECT_EQ(process_->wait_exit(60s), 0) << process_->err();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::duration<double>>(std::chrono::steady_clock::now() - started).count();
  std::cout << "kills " << figures_.kills << ", opens answered " << figures_.opens_answered << ", closes answered "
            << figures_.closes_answered << ", calls cut by a kill " << figures_.calls_cut << ", rows checked "
            << figures_.rows_checked << ", run time " << seconds << " s\n";
}

}  // namespace
}  // namespace quorvel::testing
