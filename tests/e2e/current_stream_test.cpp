/*
 * Drives the served binary end to end against local fakes, then compares what the page heard and
 * what was stored with what was streamed. SetUp scripts the stream, writes the settings and seeds
 * the database, all before the test starts the process. The test then sends trades in rounds, and
 * the events the page receives gather in heard_, which both the waits and the later checks search.
 * The stored rows are counted after the process has exited.
 */
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "data_folder_reads.hpp"
#include "fakes/stream_shapes.hpp"
#include "fakes/swap_api.hpp"
#include "fakes/token_stream.hpp"
#include "seed_database.hpp"
#include "served_binary.hpp"
#include "simulated_market.hpp"
#include "support/bridge_client.hpp"
#include "support/eventually.hpp"
#include "support/quorvel_process.hpp"

// The served binary fed by the token stream as the service sends it today:
// every frame in its current shape, transfers and trades of other launchpads
// between the tokens' own, and a token quoted in USDC beside those quoted in
// SOL.
namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using fakes::SwapApi;

constexpr const char* kToken = "c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00";
constexpr const char* kMint = "E2eNowRoadM1ntDDDDDDDDDDDDDDDDDDDDDDDDDpump";
constexpr const char* kSecondMint = "E2eNowSecondM1ntEEEEEEEEEEEEEEEEEEEEEEEpump";
constexpr const char* kUsdcQuotedMint = "E2eNowUsdcM1ntFFFFFFFFFFFFFFFFFFFFFFFFFpump";
constexpr const char* kSecondDocument = "/ipfs/QmSecondTokenDocument1111111111111111111111";
constexpr const char* kUsdcDocument = "/ipfs/QmUsdcTokenDocument11111111111111111111111";
constexpr double kBuyPrice = 4.0e-08;
constexpr double kSecondPrice = 3.5e-08;
// What a token costs in USDC at the same worth in SOL (about 91 USDC a SOL).
constexpr double kUsdcPerSol = 91.37;

json now_frame(const json& documented) { return fakes::in_current_shape(documented); }

// A creation whose document lies on the market's gateway under `document`.
json creation_of(const std::string& mint, const std::string& document, const std::string& signature) {
  // The overrides go in before now_frame, because the conversion takes a frame in the documented
  // shape.
  json frame = road_creation(mint);
  frame["uri"] = "https://ipfs.example.invalid" + document;
  frame["signature"] = signature;
  return now_frame(frame);
}

// A frame of the token quoted in USDC, as the service sent them before it
// added SOL figures: amounts and price in USDC only.
json in_usdc(json frame) {
  frame["quoteMint"] = fakes::kUsdcMint;
  // Keys the frame lacks are skipped, so creations and buys can share this helper. A price of
  // 4e-08 becomes 4e-08 * 91.37 = 3.6548e-06.
  for (const char* key : {"quoteAmount", "vQuoteInBondingCurve", "price", "marketCapQuote"}) {
    if (frame.contains(key)) frame[key] = frame[key].get<double>() * kUsdcPerSol;
  }
  // With both SOL figures gone, the binary cannot simply copy a SOL price from the frame.
  frame.erase("priceSol");
  frame.erase("marketCapSol");
  return frame;
}

// The stem stays in front, which lets the test find rows by prefix with LIKE. "SigCreateSecond"
// and 0 give those 16 characters and then 72 ones.
std::string signature_of(const std::string& stem, int n) {
  std::string signature = stem + std::to_string(n);
  signature.resize(88, '1');
  return signature;
}

class CurrentStreamRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = fs::path(std::getenv("QUORVEL_DATA_DIR")) / "current-stream";
    // Rows or log lines left by an earlier run would distort the counts and log searches at the
    // end.
    fs::remove_all(data_dir_);
    fs::create_directories(data_dir_);
    market_.gateway.on("GET", kSecondDocument, fakes::FakeResponse::json({{"name", "Second Wind"}, {"symbol", "WIND"}}));
    market_.gateway.on("GET", kUsdcDocument, fakes::FakeResponse::json({{"name", "Dollar Dog"}, {"symbol", "DDOG"}}));
    fakes::StreamScript script;
    // One round of noise: a transfer and another launchpad's buy. Their signature prefixes are the
    // ones the test later expects to find in no stored row. The time stamps are taken here, while
    // the script is built, not when a frame is sent.
    const auto filler = [&](int n) {
      script.steps.push_back(fakes::StreamStep::text(
          fakes::transfer_frame(signature_of("SigTransfer", n), "FromWallet" + std::string(34, '1'),
                                "ToWallet" + std::string(36, '1'), now_ms(), fakes::StreamShape::Current)
              .dump()));
      script.steps.push_back(fakes::StreamStep::text(
          fakes::other_venue_buy(signature_of("SigLaunchLab", n), "OtherVenueM1nt" + std::string(26, 'G') + "bonk",
                                 "LaunchLabBuyer" + std::string(30, '1'), now_ms(), fakes::StreamShape::Current)
              .dump()));
    };
    script.steps.push_back(fakes::StreamStep::text(now_frame(road_creation(kMint)).dump(), 200ms));
    filler(1);
    script.steps.push_back(fakes::StreamStep::text(
        creation_of(kSecondMint, kSecondDocument, signature_of("SigCreateSecond", 0)).dump(), 50ms));
    filler(2);
    script.steps.push_back(fakes::StreamStep::text(
        in_usdc(creation_of(kUsdcQuotedMint, kUsdcDocument, signature_of("SigCreateUsdc", 0))).dump(), 50ms));
    filler(3);
    stream_.set_script(script);
    market_.answer_buys(0.1);
    // The two raw amounts divide to 100000000 / 2500000000000000 = 4e-08, the same figure as
    // kBuyPrice.
    market_.api.answer_in_turn(SwapApi::Route::Quote, {fakes::FakeResponse::json(swap_quote(
                                                           kSolMint, kMint, "100000000", "2500000000000000"))});
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // binary can read it.
    std::ofstream(data_dir_ / "settings.conf") << market_.settings(stream_.url());
    mark_set_up(data_dir_);
    runtime::Result<database::Database> opened = open_seed_database(data_dir_);
    ASSERT_TRUE(opened.ok()) << opened.error();
    config::GlobalTradingConfig config = simulated_trading_config();
    // One trade at a time: once the first token is bought, the second cannot add another open
    // trade beside it.
    config.max_concurrent_trades = 1;
    const runtime::Status seeded = seed_simulated_trading(*opened, config, "degen", json::object(), 1.0);
    ASSERT_TRUE(seeded.ok()) << seeded.error();
  }
  void TearDown() override {
    // The log lies in the data folder, so it has to be printed before the folder is removed.
    // quorvel_ is still null when SetUp failed, as the test body is then skipped.
    if (HasFailure() && quorvel_) std::cout << "==== stdout\n" << quorvel_->out() << "\n==== log\n" << log() << "\n";
    fs::remove_all(data_dir_);
  }

  // Reads the whole file anew on each call, so it can be polled. A log that does not exist yet
  // reads as empty text.
  std::string log() const { return read_file(data_dir_ / "quorvel.log"); }

  // Frames until `done` holds for the events heard; false when the page
  // went quiet or `bound` passed.
  bool hear_until(const std::function<bool(const std::vector<json>&)>& done, std::chrono::seconds bound) {
    // `done` is tried first on what was heard before, so a condition already met returns without
    // receiving. A receive that brings nothing does not end the wait; the deadline does, and as it
    // is checked between receives, the last one may overrun it.
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done(heard_)) {
      if (std::chrono::steady_clock::now() > until) return false;
      auto frame = page_->receive(5s);
      // Frames without an "event" key are dropped, which is why the searches below can use
      // at("event") without a check.
      if (frame && frame->contains("event")) heard_.push_back(std::move(*frame));
    }
    return true;
  }
  static bool has(const std::vector<json>& heard, const std::string& event) {
    return std::any_of(heard.begin(), heard.end(), [&](const json& e) { return e.at("event") == event; });
  }
  // Compares prices as exact doubles: the streamed price has to come back unchanged, and one
  // converted from another currency would not count. The payload is looked at only once the event
  // name matches.
  static std::size_t updates_at(const std::vector<json>& heard, const std::string& mint, double price) {
    return static_cast<std::size_t>(std::count_if(heard.begin(), heard.end(), [&](const json& e) {
      return e.at("event") == "individual-token-update" && e.at("payload").value("mint", "") == mint &&
             e.at("payload").value("current_price", 0.0) == price;
    }));
  }

  // Buys of `mint` in the current shape, each between a transfer and a trade
  // of another launchpad, until its token update at `price` is heard (its
  // first buys may come before the gate has taken the token in).
  bool trade_until_updated(const std::string& mint, double price) {
    // heard_ keeps old events, so only a rise above this count proves a new update. A repeated
    // call for the same mint and price therefore waits for a further one.
    const std::size_t before = updates_at(heard_, mint, price);
    for (int attempt = 0; attempt < 20; ++attempt) {
      // The numbering runs on across calls: if one call stops after number 3, the next begins with
      // 4.
      const int n = next_trade_++;
      stream_.send(1, fakes::StreamStep::text(
                          fakes::transfer_frame(signature_of("SigTransfer", 100 + n), "FromWallet" + std::string(34, '1'),
                                                "ToWallet" + std::string(36, '1'), now_ms(), fakes::StreamShape::Current)
                              .dump()));
      json buy = road_buy(mint, n, price);
      buy["signature"] = signature_of("SigNowTrade", n);
      stream_.send(1, fakes::StreamStep::text(now_frame(buy).dump()));
      // The closing frame of each round is a buy of the USDC token at the same worth, so that
      // token trades as often as the awaited one and its silence on the page means something.
      json usdc_buy = road_buy(kUsdcQuotedMint, n, price);
      usdc_buy["signature"] = signature_of("SigUsdcTrade", n);
      stream_.send(1, fakes::StreamStep::text(in_usdc(now_frame(usdc_buy)).dump()));
      if (hear_until([&](const std::vector<json>& h) { return updates_at(h, mint, price) > before; }, 5s)) {
        return true;
      }
    }
    return false;
  }

  fs::path data_dir_;
  // The fakes are declared before the process and the page, so they are destroyed after them and
  // outlive the binary that talks to them.
  fakes::FakeTokenStream stream_;
  SimulatedMarket market_;
  std::unique_ptr<QuorvelProcess> quorvel_;
  std::unique_ptr<BridgeClient> page_;
  std::vector<json> heard_;
  int next_trade_ = 1;
};

TEST_F(CurrentStreamRoad, TokensReachTheRadarAtTheirSolPricesAndARadarBuyOpens) {
  // Port 0 lets the system choose a free port; the binary's first line tells which one it got.
  quorvel_ = std::make_unique<QuorvelProcess>(std::vector<std::string>{"--serve", "--port", "0"},
                                              market_.environment(data_dir_, kToken));
  const auto line = quorvel_->first_line();
  ASSERT_TRUE(line) << quorvel_->err();
  const auto port = served_port(*line);
  ASSERT_TRUE(port) << *line;
  page_ = BridgeClient::connect(*port, Handshake{kToken});
  ASSERT_TRUE(page_);
  ASSERT_TRUE(quorvel_->wait_for_output("✅ [CREATE-TX] Inserted create transaction for dev DevTrade")) << log();
  ASSERT_TRUE(eventually([&] { return log().find("✅ [TRADING-SYSTEM] Trading system started") != std::string::npos; }));

  // Each call sends at least one buy of kMint, so the two calls back the count of at least two
  // stored buys below.
  ASSERT_TRUE(trade_until_updated(kMint, kBuyPrice));
  ASSERT_TRUE(trade_until_updated(kMint, kBuyPrice));
  ASSERT_TRUE(hear_until([](const std::vector<json>& h) { return has(h, "new-trade"); }, 60s));
  // The second token trades only after a new-trade was heard, so the first trade opened is
  // expected to be kMint's.
  ASSERT_TRUE(trade_until_updated(kSecondMint, kSecondPrice));
  // Takes the earliest new-trade. The wait above has already proved there is one, so the empty
  // json is not reached.
  const json opened = [&] {
    for (const json& e : heard_) {
      if (e.at("event") == "new-trade") return e.at("payload").at("trade");
    }
    return json();
  }();
  EXPECT_EQ(opened.value("mint", ""), kMint);
  EXPECT_EQ(opened.value("buyPrice", 0.0), kBuyPrice);
  EXPECT_FALSE(std::any_of(heard_.begin(), heard_.end(), [](const json& e) {
    return e.at("event") == "individual-token-update" && e.at("payload").value("mint", "") == kUsdcQuotedMint;
  }));

  page_->close();
  quorvel_->signal(SIGTERM);
  EXPECT_EQ(quorvel_->wait_exit(), 0) << quorvel_->err();
  EXPECT_THAT(log(), ::testing::HasSubstr("Frames quoted in " + std::string(fakes::kUsdcMint) + " carry no SOL price"));

  // Opened once the process is gone, so no writer is still adding rows while they are counted.
  SQLite::Database db((data_dir_ / "quorvel.db").string(), SQLite::OPEN_READONLY);
  const auto count = [&](const std::string& where) {
    SQLite::Statement query(db, "SELECT COUNT(*) FROM raw_transactions WHERE " + where);
    // COUNT(*) yields exactly one row, even when nothing matches, so the step's result needs no
    // check.
    query.executeStep();
    return query.getColumn(0).getInt64();
  };
  EXPECT_EQ(count("mint = '" + std::string(kUsdcQuotedMint) + "'"), 0) << "a USDC quote is no SOL figure";
  EXPECT_EQ(count("signature LIKE 'SigTransfer%' OR signature LIKE 'SigLaunchLab%' OR tx_type NOT IN "
                  "('create', 'buy')"),
            0);
  EXPECT_EQ(count("mint = '" + std::string(kMint) + "' AND tx_type = 'create' AND trader_public_key = "
                  "'DevTraderKey1111111111111111111111111111111'"),
            1);
  // 4e-08 times one billion is 40; the tolerance allows for rounding in that product. The count is
  // a lower bound because the number of rounds sent varies with timing.
  EXPECT_GE(count("mint = '" + std::string(kMint) + "' AND tx_type = 'buy' AND price = 4e-08 AND "
                  "ABS(market_cap_sol - 40.0) < 1e-9 AND trader_public_key LIKE 'BuyerKey%'"),
            2);
  EXPECT_GE(count("mint = '" + std::string(kSecondMint) + "' AND tx_type = 'buy' AND price = 3.5e-08"), 1);
}

}  // namespace
}  // namespace quorvel::testing
