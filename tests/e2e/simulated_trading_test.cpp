#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "config/trading_config.hpp"
#include "data_folder_reads.hpp"
#include "database/database.hpp"
#include "fakes/http_server.hpp"
#include "fakes/swap_api.hpp"
#include "fakes/token_stream.hpp"
#include "records/trade_record.hpp"
#include "seed_database.hpp"
#include "served_binary.hpp"
#include "simulated_market.hpp"
#include "support/bridge_client.hpp"
#include "support/eventually.hpp"
#include "support/log_order.hpp"
#include "support/quorvel_process.hpp"
#include "support/text_lines.hpp"

// The simulated trading road on the real binary in serve mode: a token of the
// fake stream is bought, priced by the swap API and RPC fakes, and its sell
// engine leaves as each row says, seen from a page, the data folder and the
// fakes' records.
namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using fakes::SwapApi;

constexpr const char* kToken = "5117ade05117ade05117ade05117ade05117ade05117ade05117ade05117ade0";
constexpr const char* kMint = "E2eTradeM1ntDDDDDDDDDDDDDDDDDDDDDDDDDDDpump";

// One road through the program: what the row configures and feeds, and how
// its trade must end.
struct Row {
  const char* name;
  const char* strategy = "degen";
  std::vector<config::TakeProfitStep> steps;  // none: "sell_all"
  double initial_balance = 1.0;
  double order_price_impact = 0.1;  // the round trip costs twice this, in percent
  std::vector<double> moves;        // prices after the buy, as multiples of the buy price
  std::string close_reason;         // empty: the trade stays open
  bool engine_sale = false;         // closed by a sale with its execution report
  bool refused = false;             // the simulated buy is refused
  bool low_balance = false;         // no trade at all
  bool stays_for_cleanup = false;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

constexpr double kBuyPrice = 4.0e-08;
// The tokens a 0.1 SOL buy is booked with: its amount after the estimated fees
// (0.000515 SOL) at the buy price.
constexpr double kHeldTokens = 2487125.0;
constexpr double kBuyFee = 1.2e-05;  // the simulated buy's fee, 12000 lamports

// Everything the page heard, in order.
struct Heard {
  std::vector<json> events;

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const json& e : events) out.push_back(e.at("event"));
    return out;
  }
  std::vector<json> payloads(const std::string& name) const {
    std::vector<json> out;
    for (const json& e : events) {
      if (e.at("event") == name) out.push_back(e.at("payload"));
    }
    return out;
  }
  std::size_t index_of(const std::string& name, std::size_t from = 0) const {
    for (std::size_t i = from; i < events.size(); ++i) {
      if (events[i].at("event") == name) return i;
    }
    return events.size();
  }
  bool has(const std::string& name) const { return index_of(name) < events.size(); }
};

class SimulatedTradingRoad : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    row_ = GetParam();
    data_dir_ = fs::path(std::getenv("QUORVEL_DATA_DIR")) / ("road-" + std::string(row_.name));
    fs::remove_all(data_dir_);
    fs::create_directories(data_dir_);
    fakes::StreamScript script;
    script.steps.push_back(fakes::StreamStep::text(road_creation(kMint).dump(), 200ms));
    script.steps.push_back(fakes::StreamStep::text(road_buy(kMint, 1, kBuyPrice).dump(), 100ms));
    stream_.set_script(script);
    answer_fakes();
    std::ofstream(data_dir_ / "settings.conf") << market_.settings(stream_.url());
    mark_set_up(data_dir_);
    seed_database();
  }
  void TearDown() override {
    if (HasFailure() && quorvel_) std::cout << diagnostics() << "\n";
    fs::remove_all(data_dir_);
  }

  void answer_fakes() {
    market_.answer_buys(row_.order_price_impact);
    // 0.1 SOL buys 2.5 million tokens (the divisor is 10^9 whatever the
    // decimals): the buy price itself. A sale of the whole position then
    // fetches the SOL that its last price gives.
    const double last_move = row_.moves.empty() ? 1.0 : row_.moves.back();
    const auto sale_lamports = static_cast<std::uint64_t>(std::llround(kHeldTokens * kBuyPrice * last_move * 1e9));
    market_.api.answer_in_turn(
        SwapApi::Route::Quote,
        {fakes::FakeResponse::json(swap_quote(kSolMint, kMint, "100000000", "2500000000000000")),
         fakes::FakeResponse::json(swap_quote(kMint, kSolMint, "2487125000000000", std::to_string(sale_lamports)))});
  }

  void seed_database() {
    runtime::Result<database::Database> opened = open_seed_database(data_dir_);
    ASSERT_TRUE(opened.ok()) << opened.error();
    config::GlobalTradingConfig config = simulated_trading_config();
    config.take_profit.mode = row_.steps.empty() ? "sell_all" : "partial_steps";
    if (!row_.steps.empty()) config.take_profit.steps = row_.steps;
    json params = json::object();
    if (std::string(row_.strategy) == "scalping") {
      params = {{"scalp_score_threshold", 0.0}, {"min_activity_threshold", 0.0}, {"quick_profit_target", 8.0},
                {"max_hold_minutes", 10}, {"rapid_exit_loss_threshold", 5.0}};
    }
    const runtime::Status seeded = seed_simulated_trading(*opened, config, row_.strategy, params, row_.initial_balance);
    ASSERT_TRUE(seeded.ok()) << seeded.error();
  }

  std::vector<std::string> environment() const { return market_.environment(data_dir_, kToken); }

  std::string log() const { return read_file(data_dir_ / "quorvel.log"); }
  bool log_holds(const std::string& text) const {
    return eventually([&] { return log().find(text) != std::string::npos; });
  }

  // Frames until `done` holds for what was heard (a generous bound: the
  // machine may be loaded); false when the page went quiet or time ran out.
  bool hear_until(const std::function<bool(const Heard&)>& done, std::chrono::seconds bound = 60s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done(heard_)) {
      if (std::chrono::steady_clock::now() > until) return false;
      auto frame = page_->receive(30s);
      if (!frame) return false;
      if (!frame->contains("event")) continue;
      const std::string name = frame->at("event");
      if (name == "radar-heartbeat" || name == "database-stats-update" || name == "candle-closed") continue;
      heard_.events.push_back(std::move(*frame));
    }
    return true;
  }
  bool hear(const std::string& event) {
    return hear_until([&](const Heard& h) { return h.has(event); });
  }
  // One more trade of the mint at `price`, heard back as its token update.
  bool stream_price(double price) {
    const auto updates_at = [price](const Heard& h) {
      return std::count_if(h.events.begin(), h.events.end(), [price](const json& e) {
        return e.at("event") == "individual-token-update" && e.at("payload").value("current_price", 0.0) == price;
      });
    };
    const auto before = updates_at(heard_);
    stream_.send(1, fakes::StreamStep::text(road_buy(kMint, next_trade_++, price).dump()));
    return hear_until([&](const Heard& h) { return updates_at(h) > before; });
  }
  // The engine subscribes to prices a moment after the trade is announced:
  // updates at the buy price until one of its ticks is heard (a short wait
  // each, for an update the engine may have come too late for).
  bool engine_ticking() {
    const std::size_t opened = heard_.index_of("new-trade");
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (!stream_price(kBuyPrice)) return false;
      if (hear_until([&](const Heard& h) { return h.index_of("trade-update", opened) < h.events.size(); }, 5s)) {
        return true;
      }
    }
    return false;
  }

  // A tick of the engine at `price`, told as the trade's update.
  bool engine_saw(double price) {
    return hear_until([price](const Heard& h) {
      return std::any_of(h.events.begin(), h.events.end(), [price](const json& e) {
        return e.at("event") == "trade-update" && e.at("payload").value("currentPrice", 0.0) == price;
      });
    });
  }

  std::string diagnostics() {
    std::string text = "events:";
    for (const std::string& name : heard_.names()) text += " " + name;
    return text + "\n==== stdout\n" + quorvel_->out() + "\n==== log\n" + log();
  }

  // The stored trade as the buy left it, and what the fakes were asked for it.
  void expect_bought(const records::TradeRecord& t, const std::string& trade_id, const std::string& out,
                     const std::string& logged) {
    EXPECT_EQ(t.id, trade_id);
    EXPECT_THAT(t.id, ::testing::MatchesRegex("trade_[0-9]{13}"));
    EXPECT_EQ(t.mode, "simulation");
    EXPECT_TRUE(t.auto_);
    EXPECT_EQ(t.amountSOL, 0.1);
    EXPECT_EQ(t.buyPrice, kBuyPrice) << "the cached price at the buy";
    EXPECT_EQ(t.strategy, row_.strategy);
    // A refused simulation books the buy amount at the cache price.
    EXPECT_DOUBLE_EQ(t.original_token_amount, row_.refused ? 0.1 / kBuyPrice : kHeldTokens);
    const auto orders = market_.api.requests(SwapApi::Route::Order);
    ASSERT_FALSE(orders.empty());
    EXPECT_THAT(orders[0].query, ::testing::HasSubstr("amount=100000000&taker=" + market_.wallet));
    if (row_.refused) {
      EXPECT_THAT(t.signature.value_or(""), ::testing::MatchesRegex("SIM_FALLBACK_[0-9]{13}"));
      EXPECT_EQ(t.buy_response_raw, std::nullopt);
      EXPECT_THAT(logged, ::testing::HasSubstr("🚫 SIMULATION BLOCKED: Spread too high (12.00%) exceeds maximum allowed (10.0%)"));
      EXPECT_THAT(market_.api.requests(SwapApi::Route::Quote), ::testing::IsEmpty());
      EXPECT_EQ(t.total_fees_sol, 0.000515) << "the estimate stays";
      EXPECT_THAT(out, ::testing::HasSubstr("⏸️  [COOLDOWN-5M] Token E2eTradeM1nt after spread fail"));
      return;
    }
    EXPECT_THAT(t.signature.value_or(""), ::testing::MatchesRegex("SIM_[0-9]{13}"));
    const json raw = json::parse(t.buy_response_raw.value_or("null"));
    EXPECT_EQ(raw.at("simulation_mode"), true);
    EXPECT_EQ(raw.at("calculated_values").at("helius_fee_sol"), kBuyFee);
    EXPECT_EQ(raw.at("calculated_values").at("tokens_bought"), 2500000.0);
    EXPECT_EQ(raw.at("jupiter_quote").at("slippage_bps"), 500);
    const auto quotes = market_.api.requests(SwapApi::Route::Quote);
    ASSERT_FALSE(quotes.empty());
    EXPECT_THAT(quotes[0].query, ::testing::HasSubstr("outputMint=" + std::string(kMint) + "&amount=100000000&slippageBps=500"));
    const auto swaps = market_.api.requests(SwapApi::Route::Swap);
    ASSERT_FALSE(swaps.empty());
    EXPECT_EQ(swaps[0].json().at("userPublicKey"), market_.wallet);
    const auto simulated = market_.rpc.calls("simulateTransaction");
    ASSERT_FALSE(simulated.empty());
    EXPECT_EQ(simulated[0].id, "jupiter-helius-simulate");
    // Only a sale of the whole position by the engine simulates its fees.
    EXPECT_EQ(quotes.size(), row_.engine_sale ? 2u : 1u);
    EXPECT_EQ(simulated.size(), row_.engine_sale ? 2u : 1u);
    if (row_.engine_sale) EXPECT_THAT(quotes[1].query, ::testing::HasSubstr("inputMint=" + std::string(kMint)));
    ASSERT_EQ(t.steps.size(), row_.steps.size());
    for (std::size_t i = 0; i < t.steps.size(); ++i) {
      EXPECT_EQ(t.steps[i].id, trade_id + "-step-" + std::to_string(i));
      EXPECT_EQ(t.steps[i].profit_pct_target, row_.steps[i].profit_pct);
      EXPECT_EQ(t.steps[i].sell_percentage, row_.steps[i].sell_percentage);
    }
  }

  void expect_closed(const records::TradeRecord& t) {
    EXPECT_EQ(t.status, "closed");
    EXPECT_EQ(t.close_reason, row_.close_reason);
    // Steps record their own prices; the trade's is their average.
    const double last_price = t.steps.empty() ? t.sellPrice.value_or(0.0) : t.steps.back().sell_price.value_or(0.0);
    EXPECT_DOUBLE_EQ(last_price, kBuyPrice * row_.moves.back());
    for (const records::TradeStep& step : t.steps) EXPECT_EQ(step.status, "executed") << step.id;
    if (row_.engine_sale) {
      const json breakdown = json::parse(t.sell_fees_breakdown.value_or("null"));
      // The close stores the sale's fees in place of the buy's.
      EXPECT_NEAR(t.total_fees_sol, breakdown.at("total_fees_sol").get<double>(), 1e-12);
      EXPECT_NEAR(t.net_pnl, t.pnl - t.total_fees_sol, 1e-12);
      EXPECT_NEAR(t.pnl, kHeldTokens * (t.sellPrice.value_or(0.0) - kBuyPrice), 1e-12) << "gross";
      const json sale = json::parse(t.sell_response_raw.value_or("null"));
      EXPECT_THAT(sale.at("signature").get<std::string>(), ::testing::MatchesRegex("SIM_[0-9]{13}"));
    } else if (!row_.steps.empty()) {
      // Simulated steps pay no fee of their own: the buy's is all there is.
      EXPECT_EQ(t.total_fees_sol, kBuyFee);
      EXPECT_NEAR(t.net_pnl, t.pnl - t.total_fees_sol, 1e-12);
      // Half the tokens sold at +25 %, the other half at +60 %.
      EXPECT_NEAR(t.pnl, kHeldTokens / 2 * kBuyPrice * (0.25 + 0.60), 1e-12);
      EXPECT_NEAR(t.sellPrice.value_or(0.0), kBuyPrice * (1.25 + 1.6) / 2, 1e-20) << "the steps' average";
    } else {
      // The stop loss books the held tokens' loss; the pool's close works the
      // sale's fees out from the amount and buy price, on top of the buy's.
      EXPECT_NEAR(t.pnl, kHeldTokens * kBuyPrice * (row_.moves.back() - 1.0), 1e-12);
      const json breakdown = json::parse(t.sell_fees_breakdown.value_or("null"));
      const double gross = 0.1 / kBuyPrice * kBuyPrice * row_.moves.back() * 0.99;  // 1 % slippage
      EXPECT_NEAR(breakdown.at("gross_amount_sol").get<double>(), gross, 1e-12);
      EXPECT_NEAR(breakdown.at("quorvel_platform_fee_sol").get<double>(), gross * 0.005, 1e-12);
      EXPECT_NEAR(t.total_fees_sol, kBuyFee + breakdown.at("total_fees_sol").get<double>(), 1e-12);
      EXPECT_NEAR(t.net_pnl, breakdown.at("net_amount_sol").get<double>() - t.amountSOL, 1e-12);
    }
  }

  void expect_close_events(const records::TradeRecord& t) {
    const std::size_t opened = heard_.index_of("new-trade");
    const json opened_trade = heard_.payloads("new-trade").front().at("trade");
    EXPECT_EQ(opened_trade.at("status"), "open");
    // The balance before the open, after it and after the close, by the
    // snapshot rule from the stored trade.
    const std::vector<json> balances = heard_.payloads("realtime-balance-update");
    ASSERT_FALSE(balances.empty());
    EXPECT_EQ(balances.front().at("available_sol"), row_.initial_balance);
    // Free SOL while the trade is open: the balance less what the buy cost.
    const double open_available = row_.initial_balance - (t.amountSOL + kBuyFee);
    EXPECT_TRUE(std::any_of(balances.begin(), balances.end(), [&](const json& b) {
      return b.at("open_trades") == 1 && std::abs(b.at("available_sol").get<double>() - open_available) < 1e-9;
    })) << open_available;
    EXPECT_NEAR(balances.back().at("available_sol").get<double>(), row_.initial_balance + t.pnl, 1e-9);
    EXPECT_EQ(balances.back().at("closed_trades"), 1);
    const std::size_t first_update = heard_.index_of("trade-update", opened);
    const std::size_t closed_at = heard_.index_of(closing_event(), opened);
    ASSERT_LT(closed_at, heard_.events.size());
    EXPECT_LT(first_update, closed_at) << "a tick without an exit";
    EXPECT_LT(heard_.index_of("trades-stats-update", opened), heard_.events.size());
    EXPECT_LT(heard_.index_of("analytics-update", opened), heard_.events.size());
    if (!row_.steps.empty()) {
      const std::vector<json> steps = heard_.payloads("take-profit-executed");
      ASSERT_EQ(steps.size(), 1u) << "the closing step sends none";
      EXPECT_EQ(steps[0].at("step"), 1);
      EXPECT_EQ(steps[0].at("target_pct"), 20.0);
      EXPECT_EQ(steps[0].at("sell_percentage"), 50.0);
      EXPECT_EQ(steps[0].at("trade_id"), t.id);
      // Between the steps the trade is partly sold: half its tokens left. The
      // pool tells it once the step is stored, the engine once it has read
      // the trade back, in either order.
      bool partly_sold = false;
      for (std::size_t i = opened; i < closed_at; ++i) {
        const json& e = heard_.events[i];
        partly_sold = partly_sold || (e.at("event") == "trade-update" && e.at("payload").at("status") == "partial");
      }
      EXPECT_TRUE(partly_sold);
      EXPECT_DOUBLE_EQ(t.steps[0].sell_token_amount.value_or(0.0), kHeldTokens / 2);
    }
    if (row_.engine_sale) {
      const json closed = heard_.payloads("trade-closed").front();
      EXPECT_EQ(closed.size(), 7u) << closed.dump();
      EXPECT_EQ(closed.at("trade_id"), t.id);
      EXPECT_NEAR(closed.at("pnl_sol").get<double>(), t.pnl, 1e-12) << "gross";
      EXPECT_LT(closed_at, heard_.index_of("closed-trade", closed_at));
      EXPECT_EQ(heard_.payloads("closed-trade").front().at("status"), "closed");
    } else {
      EXPECT_FALSE(heard_.has("trade-closed"));
    }
    if (row_.steps.empty() && !row_.engine_sale) EXPECT_TRUE(heard_.has("cache-trade-closed"));
  }

  // The first event that tells the page of the close.
  const char* closing_event() const {
    if (row_.engine_sale) return "trade-closed";
    return row_.steps.empty() ? "cache-trade-closed" : "closed-trade";
  }

  Row row_;
  fs::path data_dir_;
  fakes::FakeTokenStream stream_;
  SimulatedMarket market_;
  std::unique_ptr<QuorvelProcess> quorvel_;
  std::unique_ptr<BridgeClient> page_;
  Heard heard_;
  int next_trade_ = 2;
};

TEST_P(SimulatedTradingRoad, AStreamedTokenIsBoughtAndLeftAsTheRowSays) {
  quorvel_ = std::make_unique<QuorvelProcess>(std::vector<std::string>{"--serve", "--port", "0"}, environment());
  const auto line = quorvel_->first_line();
  ASSERT_TRUE(line) << quorvel_->err();
  const auto port = served_port(*line);
  ASSERT_TRUE(port) << *line;
  page_ = BridgeClient::connect(*port, Handshake{kToken});
  ASSERT_TRUE(page_);
  ASSERT_TRUE(log_holds("✅ [TRADING-SYSTEM] Trading system started")) << diagnostics();
  // The buy worker wakes on the updates that come after it started.
  ASSERT_TRUE(stream_price(kBuyPrice)) << diagnostics();
  ASSERT_TRUE(stream_price(kBuyPrice)) << diagnostics();

  if (row_.low_balance) {
    ASSERT_TRUE(hear("insufficient-balance-error")) << diagnostics();
    const json refused = heard_.payloads("insufficient-balance-error").front();
    EXPECT_EQ(refused.at("available_balance"), 0.05);
    EXPECT_EQ(refused.at("required_balance"), 0.11);
    EXPECT_EQ(refused.at("trade_amount"), 0.1);
    EXPECT_EQ(refused.at("token_mint"), kMint);
    EXPECT_EQ(refused.at("token_symbol"), "ROAD");
    EXPECT_TRUE(refused.at("message").is_string());
    EXPECT_TRUE(refused.at("timestamp").is_number_integer());
    EXPECT_EQ(refused.size(), 7u) << refused.dump();
    EXPECT_FALSE(heard_.has("new-trade"));
    EXPECT_THAT(market_.api.requests(SwapApi::Route::Order), ::testing::IsEmpty());
  } else {
    ASSERT_TRUE(hear("new-trade")) << diagnostics();
  }
  const std::string trade_id =
      heard_.has("new-trade") ? heard_.payloads("new-trade").front().at("trade").at("id").get<std::string>() : "";

  if (!row_.moves.empty()) ASSERT_TRUE(engine_ticking()) << diagnostics();
  for (const double move : row_.moves) {
    ASSERT_TRUE(stream_price(kBuyPrice * move)) << diagnostics();
    if (!row_.steps.empty() && move == row_.moves.front()) {
      ASSERT_TRUE(hear("take-profit-executed")) << diagnostics();
    } else if (move != row_.moves.back()) {
      // The engine reads the latest cached price on its own ticks: on a
      // loaded machine the next move could overwrite this one unseen.
      ASSERT_TRUE(engine_saw(kBuyPrice * move)) << diagnostics();
    }
  }
  if (!row_.close_reason.empty()) {
    // The close is told, and the balance follows it.
    ASSERT_TRUE(hear_until([&](const Heard& h) {
      const std::vector<json> balances = h.payloads("realtime-balance-update");
      return h.has(closing_event()) && h.has("analytics-update") && (!row_.engine_sale || h.has("closed-trade")) &&
             !balances.empty() && balances.back().at("closed_trades") == 1;
    })) << diagnostics();
    // The engine, still running, meets the closed trade on the next update.
    ASSERT_TRUE(stream_price(kBuyPrice)) << diagnostics();
    EXPECT_TRUE(log_holds("Trade already closed")) << diagnostics();
    // The same update is at the price that bought it: only the once-only rule
    // keeps the buy pass from a second trade.
    EXPECT_TRUE(log_holds("🔒 [BUY-BLOCKED] Token E2eTrade: Buy Once Only enabled - already traded this token before"))
        << diagnostics();
    // The close's notification goes on beside the road, reading the settings
    // file first: stopping before it ends would cut its line short.
    EXPECT_TRUE(quorvel_->wait_for_output("📱 [TELEGRAM] Notifications not configured - skipping")) << diagnostics();
  }
  if (row_.refused) {
    // The mint comes again: bought once only.
    ASSERT_TRUE(stream_price(kBuyPrice)) << diagnostics();
  }
  if (row_.stays_for_cleanup) {
    EXPECT_TRUE(log_holds("🛑 [CLEANUP] Found engine for closed trade " + trade_id + " - will stop it")) << diagnostics();
  }
  page_->close();
  quorvel_->signal(SIGTERM);
  EXPECT_EQ(quorvel_->wait_exit(), 0) << quorvel_->err();
  const std::string out = quorvel_->out();
  const std::string logged = log();
  EXPECT_THAT(logged + out + quorvel_->err(), ::testing::Not(::testing::HasSubstr("E2EKEY"))) << "the RPC key";
  auto db = database::Database::open((data_dir_ / "quorvel.db").string());
  ASSERT_TRUE(db.ok()) << db.error();
  const runtime::Result<std::vector<records::TradeRecord>> trades = db->list_trades();
  ASSERT_TRUE(trades.ok()) << trades.error();
  if (row_.low_balance) {
    EXPECT_THAT(*trades, ::testing::IsEmpty());
    return;
  }
  ASSERT_EQ(trades->size(), 1u) << "bought once only";
  const records::TradeRecord& stored = trades->front();
  expect_bought(stored, trade_id, out, logged);
  if (row_.close_reason.empty()) return;
  expect_closed(stored);
  expect_close_events(stored);
  std::vector<std::string> logged_road = {"🎯 [BUY-APPROVED] Token E2eTrade",
                                         "[SELL-ENGINE] Starting sell engine for trade " + trade_id};
  if (row_.engine_sale) logged_road.push_back("SELL TRIGGERED: " + trade_id);
  logged_road.push_back("Trade already closed");
  expect_in_order(lines_of(logged), logged_road);
  expect_in_order(lines_of(out), {"✅ [RUG-CHECK] Token appears clean", "✅ [BUY-ENGINE] Balance check passed: ",
                                  "📱 [TELEGRAM] Notifications not configured - skipping"});
  if (!row_.engine_sale) EXPECT_THAT(logged, ::testing::Not(::testing::HasSubstr("SELL TRIGGERED")));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SimulatedTradingRoad,
    ::testing::Values(
        Row{.name = "stop_loss", .moves = {0.8}, .close_reason = "🚨 FORCE STOP LOSS -20.00% (threshold -15.00%)"},
        Row{.name = "take_profit_steps",
            .steps = {{20.0, 50.0}, {50.0, 100.0}},
            .moves = {1.25, 1.6},
            .close_reason = "Take Profit Completed"},
        Row{.name = "trailing_stop",
            .moves = {1.5, 1.35},
            .close_reason = "🔒 TRAILING STOP 35.00% (peak 50.00%, threshold 40.00%)",
            .engine_sale = true},
        Row{.name = "strategy_exit",
            .strategy = "scalping",
            .moves = {1.08},
            .close_reason = "🎯 STRATEGY EXIT: Scalp profit target hit: 8.00% >= 8.00%",
            .engine_sale = true,
            .stays_for_cleanup = true},
        Row{.name = "spread_refused", .order_price_impact = 6.0, .refused = true},
        Row{.name = "low_balance", .initial_balance = 0.05, .low_balance = true}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::testing
