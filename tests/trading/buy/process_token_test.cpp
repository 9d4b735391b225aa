/*
 * Drives one candidate token at a time through the buy engine and checks how far it gets. The path
 * runs from the trading switch, score and age through the strategy's answer, the approval log
 * line, the risk limits and the rug analysis to the balance check and the buyer. Fakes record what
 * the strategy was asked, what the buyer was handed and which events were sent, while printed
 * output and log lines show which gate refused. Config, trades and balance have to be in place
 * before the token is processed. The last group makes config reads fail, so that the engine's own
 * locked copy is used.
 */
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "buy_criteria_fixture.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/stored_trades.hpp"
#include "wallet/balance_manager_cell.hpp"

namespace quorvel::trading::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Logged once the criteria and the strategy agree, before the risk limits are checked, so a token
// held back later still has this line.
constexpr const char* kApproved = "🎯 [BUY-APPROVED] Token BuyMint1 passed ALL criteria! Proceeding with trade execution...";

struct CriteriaCase {
  const char* label;
  std::function<void(config::GlobalTradingConfig&)> configure;
  std::function<void(records::TokenData&)> change;
  bool bought;
  // Tells a refusal by the switch, score or age, which comes before the strategy, from a later
  // one.
  bool asked;           // the strategy was asked
  const char* printed;  // all a refusal printed
};

class BuyCriteria : public BuyCriteriaTest, public ::testing::WithParamInterface<CriteriaCase> {};

TEST_P(BuyCriteria, RunInTheirOrder) {
  const auto& c = GetParam();
  config::GlobalTradingConfig config = three_step_config();
  // The age cases are built around these 10 minutes: 600'000 ms is exactly on the limit and still
  // buys, while 630'000 ms is reported as 10.5m and refused.
  config.max_age_minutes = 10.0;
  c.configure(config);
  store_config(config);
  records::TokenData token = candidate();
  c.change(token);

  // A refusal is not an error: the status is ok whether or not the token is bought.
  ASSERT_TRUE(process(token).ok());
  EXPECT_EQ(buyer_->handed().size(), c.bought ? 1u : 0u);
  EXPECT_EQ(strategy_->asked().size(), c.asked ? 1u : 0u);
  EXPECT_EQ(engine_lines("INFO", kApproved), c.bought ? 1u : 0u);
  if (!c.bought) {
    // Compares the whole output, not a part of it, so a line from a later gate would fail the case
    // too.
    EXPECT_EQ(printed_, c.printed);
  }
}

// Generic, so that it converts to a std::function over whichever config or token type a case
// needs.
const auto kUnchanged = [](auto&) {};

// The score floor is inclusive, as 20.0 buys and 19.99 does not. NaN compares false with every
// number, so a check written only as "score < floor" would let it through; that case pins the
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuyCriteria,
    ::testing::Values(
        CriteriaCase{"switch_off_before_score_and_age",
                     [](config::GlobalTradingConfig& g) { g.trading_enabled = false; },
                     [](records::TokenData& t) {
                       // This score is under the floor and the transaction is 24 hours old, so all
                       // three checks would refuse. The expected line shows that the switch is
                       // asked first.
                       t.comprehensive_score = 5.0;
                       t.last_transaction = kNowMs - 86'400'000;
                     },
                     false, false, "🚫 BuyMint1 - Auto Trading DISABLED\n"},
        CriteriaCase{"score_at_the_floor", kUnchanged, [](records::TokenData& t) { t.comprehensive_score = 20.0; }, true,
                     true, ""},
        CriteriaCase{"score_under_the_floor_silently", kUnchanged,
                     [](records::TokenData& t) { t.comprehensive_score = 19.99; }, false, false, ""},
        CriteriaCase{"score_not_a_number", kUnchanged,
                     [](records::TokenData& t) { t.comprehensive_score = std::numeric_limits<double>::quiet_NaN(); },
                     false, false, ""},
        CriteriaCase{"age_at_the_limit", kUnchanged, [](records::TokenData& t) { t.last_transaction = kNowMs - 600'000; },
                     true, true, ""},
        CriteriaCase{"data_too_old", kUnchanged, [](records::TokenData& t) { t.last_transaction = kNowMs - 630'000; },
                     false, false, "🚫 BuyMint1 - Data too old (10.5m > 10.0m)\n"},
        CriteriaCase{"score_checked_before_the_age", kUnchanged,
                     [](records::TokenData& t) {
                       // An age of 11 minutes would fail as well, but the expected output is the
                       // same as for the low score alone, so the age check must not have been
                       // reached.
                       t.comprehensive_score = 19.99;
                       t.last_transaction = kNowMs - 660'000;
                     },
                     false, false, ""},
        CriteriaCase{"short_mint_shown_whole", [](config::GlobalTradingConfig& g) { g.trading_enabled = false; },
                     [](records::TokenData& t) { t.mint = "Abc"; }, false, false, "🚫 Abc - Auto Trading DISABLED\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// Here the switch, score and age all pass and the strategy alone says no: it is asked exactly
// once, for this mint, and neither an approval nor a buy follows.
TEST_F(BuyCriteriaTest, TheStrategysRefusalEndsTheCandidateQuietly) {
  strategy_->answer(false);
  ASSERT_TRUE(process(candidate()).ok());
  EXPECT_EQ(strategy_->asked(), std::vector<std::string>{kBuyMint});
  EXPECT_TRUE(buyer_->handed().empty());
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(engine_lines("INFO", "BUY-APPROVED"), 0u);
}

struct RiskCase {
  const char* label;
  std::function<void(config::GlobalTradingConfig&)> configure;
  // Rows to store before the run, as a trade id and the columns that differ from the helper's
  // defaults. Values are pasted in as SQL literals, so text needs its own single quotes, as in
  // 'partial'.
  std::vector<std::pair<std::string, quorvel::testing::Columns>> trades;
  bool bought;
  const char* warning;  // nullptr: refused (or bought) without one
};

class RiskLimits : public BuyCriteriaTest, public ::testing::WithParamInterface<RiskCase> {};

TEST_P(RiskLimits, HoldBackTheApprovedToken) {
  const auto& c = GetParam();
  config::GlobalTradingConfig config = three_step_config();
  c.configure(config);
  store_config(config);
  // The limits are counted from the trades table, so the rows must be there before the token is
  // processed.
  for (const auto& [id, columns] : c.trades) sql(quorvel::testing::insert_trade_sql(id, columns));

  ASSERT_TRUE(process(candidate()).ok());
  // Expected for refused tokens too, which shows that the risk limits, and not the criteria, held
  // them back.
  EXPECT_EQ(engine_lines("INFO", kApproved), 1u);
  EXPECT_EQ(buyer_->handed().size(), c.bought ? 1u : 0u);
  if (c.warning) {
    EXPECT_EQ(engine_lines("WARN", c.warning), 1u) << ::testing::PrintToString(log_.lines());
  } else {
    // Reaching the concurrent limit refuses without a warning, so for such a case the missing buy
    // is the sign of the refusal.
    EXPECT_EQ(engine_lines("WARN", "BUY-BLOCKED"), 0u);
  }
  // A held-back token is not analysed any further.
  EXPECT_EQ(printed_.find("[RUG-CHECK]") != std::string::npos, c.bought);
}

// Within the look-back of the closed-trade read.
const std::string kClosedAt = std::to_string(kNowMs - 60'000);
// Sets no mint, so the row keeps the helper's default one and adds to the SOL at risk without
// using up the candidate's own per-token limit.
const quorvel::testing::Columns kOtherMint{{"amount_sol", "0.5"}};
const quorvel::testing::Columns kThisMint{{"mint", std::string("'") + kBuyMint + "'"}, {"amount_sol", "0.1"}};

// SOL at risk is the open amounts plus the new buy, and only a sum above the limit refuses: 0.50 +
// 1.00 is blocked at 1.49 but passes at 1.5. The concurrent limit refuses as soon as it is
// reached, with partial trades counted as open. An open trade of the mint blocks it even in the
// other mode, whereas a closed one matters only under buy_once_only.
INSTANTIATE_TEST_SUITE_P(
    Cases, RiskLimits,
    ::testing::Values(
        RiskCase{"open_trades_at_the_concurrent_limit", [](config::GlobalTradingConfig& g) { g.max_concurrent_trades = 2; },
                 {{"a", kOtherMint}, {"b", {{"status", "'partial'"}}}}, false, nullptr},
        RiskCase{"amount_alone_at_the_sol_limit", [](config::GlobalTradingConfig& g) { g.max_total_sol_at_risk = 1.0; }, {},
                 true, nullptr},
        RiskCase{"sol_at_risk_exceeded", [](config::GlobalTradingConfig& g) { g.max_total_sol_at_risk = 1.49; },
                 {{"a", kOtherMint}}, false,
                 "🚫 [BUY-BLOCKED] Token BuyMint1: SOL risk limit exceeded (0.50 + 1.00 > 1.49)"},
        RiskCase{"sol_at_risk_on_the_limit", [](config::GlobalTradingConfig& g) { g.max_total_sol_at_risk = 1.5; },
                 {{"a", kOtherMint}}, true, nullptr},
        RiskCase{"tenths_adding_up_to_the_limit",
                 [](config::GlobalTradingConfig& g) {
                   // Two open trades of 0.1 and a buy of 0.1 meet the 0.3 limit exactly, but the
                   // same sum in doubles comes to 0.30000000000000004. A plain comparison of that
                   // sum would refuse a buy that is on the limit.
                   g.buy_amount_sol = 0.1;
                   g.max_total_sol_at_risk = 0.3;
                 },
                 {{"a", {{"amount_sol", "0.1"}}}, {"b", {{"amount_sol", "0.1"}}}}, true, nullptr},
        RiskCase{"open_trade_of_the_mint_in_the_other_mode", [](config::GlobalTradingConfig&) {},
                 {{"a", {{"mint", std::string("'") + kBuyMint + "'"}, {"mode", "'real'"}, {"amount_sol", "0.1"}}}},
                 false, "🚫 [BUY-BLOCKED] Token BuyMint1: Max trades per token reached (1/1)"},
        RiskCase{"buy_once_only_with_a_closed_trade", [](config::GlobalTradingConfig& g) { g.buy_once_only = true; },
                 {{"a", {{"mint", std::string("'") + kBuyMint + "'"}, {"status", "'closed'"}, {"close_date", kClosedAt}}}},
                 false, "🔒 [BUY-BLOCKED] Token BuyMint1: Buy Once Only enabled - already traded this token before"},
        RiskCase{"buy_once_only_never_traded", [](config::GlobalTradingConfig& g) { g.buy_once_only = true; },
                 {{"a", {{"status", "'closed'"}, {"close_date", kClosedAt}}}}, true, nullptr},
        RiskCase{"closed_trades_of_the_mint_count_only_for_buy_once", [](config::GlobalTradingConfig&) {},
                 {{"a", {{"mint", std::string("'") + kBuyMint + "'"}, {"status", "'closed'"}, {"close_date", kClosedAt}}}},
                 true, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

struct RugCase {
  const char* label;
  // Called in the test body, so a case's trades are built when it runs and not when the table is
  // registered.
  std::function<std::vector<database::RawTransaction>()> trades;
  bool bought;
  std::vector<std::string> printed;  // the gate's own lines
};

class RugGate : public BuyCriteriaTest, public ::testing::WithParamInterface<RugCase> {};

TEST_P(RugGate, BlocksTheTwoHighestLevels) {
  const auto& c = GetParam();
  // The analysis reads the stored raw transactions, so they have to be written before the token is
  // processed.
  store(c.trades());
  ASSERT_TRUE(process(candidate()).ok());
  EXPECT_EQ(buyer_->handed().size(), c.bought ? 1u : 0u);
  // The gate's lines stand among those of other steps, so each is looked for by itself; the
  // newline makes sure that nothing follows it.
  for (const auto& line : c.printed) EXPECT_THAT(printed_, HasSubstr(line + "\n"));
  if (c.printed.empty()) {
    EXPECT_THAT(printed_, Not(HasSubstr("[RUG-WARNING]")));
    EXPECT_THAT(printed_, Not(HasSubstr("[RUG-BLOCKED]")));
  }
  // The balance check comes after the rug gate, so its line appears exactly when the gate let the
  // token through.
  EXPECT_EQ(printed_.find("Balance check passed") != std::string::npos, c.bought);
}

// A score of 40 only warns and the buy goes on, while 70 and 115 block it. Both outcomes print
// their reasons on a second line, joined by commas.
INSTANTIATE_TEST_SUITE_P(
    Cases, RugGate,
    ::testing::Values(
        RugCase{"warning_goes_on", [] { return strategy::fixtures::warning_trades(kBuyMint, kNowMs - 600'000); }, true,
                {"⚠️ [RUG-WARNING] Token BuyMint1 - Suspicious activity (Score: 40), proceeding with caution",
                 "   Reasons: 2 wallet(s) sold without buying (0.2000 SOL)"}},
        RugCase{"high_risk_blocks", [] { return strategy::fixtures::high_risk_trades(kBuyMint, kNowMs - 600'000); }, false,
                {"🚨🚫 [RUG-BLOCKED] Token BuyMint1 - HIGH RISK DETECTED (Score: 70)",
                 "   Reasons: 5 wallet(s) sold without buying (0.5000 SOL), 5 wallets sold within 15 s, 200 s after "
                 "launch"}},
        RugCase{"confirmed_rug_blocks", [] { return strategy::fixtures::confirmed_rug_trades(kBuyMint, kNowMs - 600'000); },
                false,
                {"🚨🚫 [RUG-BLOCKED] Token BuyMint1 - CONFIRMED RUG DETECTED (Score: 115)",
                 "   Reasons: 5 wallet(s) sold without buying (0.5000 SOL), 4 sell(s) in the first 2 minutes, Early "
                 "sell/buy ratio 4.00, 5 wallets sold within 15 s, 110 s after launch"}},
        RugCase{"clean_goes_on_silently",
                [] { return strategy::fixtures::sells_after_launch(kBuyMint, kNowMs - 600'000, {300}); }, true, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// A rug analysis that cannot read its data lets the buy through with a warning, unlike the balance
// check, which blocks when it has no balance to read.
TEST_F(BuyCriteriaTest, AFailedRugAnalysisLetsTheBuyGoOn) {
  sql("DROP TABLE raw_transactions");
  ASSERT_TRUE(process(candidate()).ok());
  EXPECT_EQ(buyer_->handed().size(), 1u);
  // The warning is matched in two parts, its start here and its end below, which leaves the
  // database's own error text between them open.
  EXPECT_EQ(engine_lines("WARN", "Failed to analyze token BuyMint1 for rug patterns: Failed to fetch transactions: "),
            1u);
  EXPECT_EQ(engine_lines("WARN", ". Proceeding with caution."), 1u);
}

struct BalanceCase {
  const char* label;
  // The balance is given as decimal text, so that 0.21 is not first rounded to a double.
  std::optional<const char*> initial;  // none: no balance manager registered
  std::optional<std::string> symbol;
  // The reason the emitter gives when it refuses the event; none lets the event go out.
  std::optional<const char*> emit_failure;
  bool bought;
  const char* warning;  // nullptr: none
  // Builds the one event expected; when empty, the test expects no event and looks for the
  // passed-check line instead.
  std::function<nlohmann::json()> event;
  // Last and with a default, so that only the case with another amount has to name it.
  double amount = 0.1;  // the configured buy
};

class BalanceGate : public BuyCriteriaTest, public ::testing::WithParamInterface<BalanceCase> {};

const char* const kLowMessage =
    "Insufficient balance for safe trading. Required: 0.1100 SOL (trade + 0.01 buffer), Available: 0.0500 SOL";

nlohmann::json low_balance_event(const char* symbol) {
  // JSON numbers are compared exactly, so the required balance is written as the sum of amount and
  // buffer and not as a rounded literal.
  return {{"available_balance", 0.05}, {"message", kLowMessage},   {"required_balance", 0.1 + 0.01},
          {"timestamp", kNowMs},       {"token_mint", kBuyMint},  {"token_symbol", symbol},
          {"trade_amount", 0.1}};
}

// Sent when the balance could not be read at all. It carries the error and the amount but, unlike
// the low-balance event, neither mint nor symbol.
nlohmann::json unread_balance_event() {
  return {{"error", "Balance manager not available"},
          {"message", "Could not verify wallet balance. Trading blocked for safety."},
          {"timestamp", kNowMs},
          {"trade_amount", 0.1}};
}

TEST_P(BalanceGate, NeedsTheAmountAndTheBuffer) {
  const auto& c = GetParam();
  config::GlobalTradingConfig config = three_step_config();
  config.buy_amount_sol = c.amount;
  store_config(config);
  if (c.initial) {
    set_initial_balance(*c.initial);
  } else {
    // The manager is reached through free functions and not through the fixture, so a case without
    // one has to clear it explicitly.
    wallet::clear_realtime_balance_manager();
  }
  // Set before the run, because the event is emitted while the token is being processed.
  if (c.emit_failure) events_->fail_event("insufficient-balance-error", *c.emit_failure);
  records::TokenData token = candidate();
  token.symbol = c.symbol;

  ASSERT_TRUE(process(token).ok());
  EXPECT_EQ(buyer_->handed().size(), c.bought ? 1u : 0u);
  if (c.warning) {
    EXPECT_EQ(engine_lines("WARN", c.warning), 1u) << ::testing::PrintToString(log_.lines());
  }
  const auto sent = events_->sent();
  if (c.event) {
    // Holds for the refused events as well: the fake records the attempt even when it answers with
    // a failure.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "insufficient-balance-error");
    EXPECT_EQ(sent[0].value, c.event());
  } else {
    EXPECT_TRUE(sent.empty());
    // The cases that pass hold exactly amount plus buffer, so one text serves for both figures:
    // 0.1 + 0.01 is printed as 0.1100.
    const std::string held = fmt::format("{:.4f}", c.amount + 0.01);
    EXPECT_THAT(printed_, HasSubstr("✅ [BUY-ENGINE] Balance check passed: " + held + " SOL available (required: " +
                                    held + " SOL)\n"));
  }
}

// A balance equal to amount plus buffer is enough. In doubles 0.2 + 0.01 comes out just above
// 0.21, so that case passes only if the comparison is not made on the raw double sum. A refused
// event changes nothing about the block; it only adds a warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, BalanceGate,
    ::testing::Values(
        BalanceCase{"too_low", "0.05", "PEPE", std::nullopt, false,
                    "🚨 [BUY-ENGINE] SECURITY BLOCK: Insufficient balance for safe trading. Required: 0.1100 SOL "
                    "(trade + 0.01 buffer), Available: 0.0500 SOL",
                    [] { return low_balance_event("PEPE"); }},
        BalanceCase{"no_symbol", "0.05", std::nullopt, std::nullopt, false, nullptr,
                    [] { return low_balance_event(""); }},
        BalanceCase{"exactly_the_amount_and_buffer", "0.11", "PEPE", std::nullopt, true, nullptr, nullptr},
        BalanceCase{"exactly_a_sum_that_doubles_miss", "0.21", "PEPE", std::nullopt, true, nullptr, nullptr, 0.2},
        BalanceCase{"refused_event_is_only_logged", "0.05", "PEPE", "window gone", false,
                    "Failed to emit insufficient-balance-error event: window gone",
                    [] { return low_balance_event("PEPE"); }},
        BalanceCase{"no_balance_manager", std::nullopt, "PEPE", std::nullopt, false,
                    "⚠️ [BUY-ENGINE] Could not check balance: Balance manager not available",
                    unread_balance_event},
        BalanceCase{"refused_error_event_is_only_logged", std::nullopt, "PEPE", "window gone", false,
                    "Failed to emit balance check error event: window gone", unread_balance_event}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(BuyCriteriaTest, TheBuyIsHandedTheTokenAndTheEngineHandles) {
  ASSERT_TRUE(process(candidate()).ok());
  const auto handed = buyer_->handed();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].mint, kBuyMint);
  EXPECT_TRUE(handed[0].same_handles);
  // The fake strategy supplies no market snapshot, so the buy gets neither candles nor indicators;
  // the next test covers the case where it does.
  EXPECT_FALSE(handed[0].candles);
  EXPECT_FALSE(handed[0].indicators);
}

TEST_F(BuyCriteriaTest, TheBollingerSnapshotTravelsToTheBuy) {
  config::GlobalTradingConfig config = three_step_config();
  config.timeframe_mode = config::TimeframeMode::Timeframe;
  config.timeframe_seconds = 3;
  store_config(config);
  store(strategy::fixtures::bounce_trades(kBuyMint, kNowMs - 75'000));
  config::TradingConfiguration bollinger;
  // Only the bollinger entry is copied from the defaults and made active, so no other strategy can
  // decide.
  bollinger.strategies["bollinger"] = config::default_strategy_configs().strategies.at("bollinger");
  bollinger.active_strategy = "bollinger";
  auto with_pool = std::make_shared<strategy::StrategyManager>(pool_);
  ASSERT_TRUE(runtime::block_on(with_pool->load_strategies(bollinger)).ok());
  records::TokenData token = candidate();
  token.current_market_cap = 8000.0;
  BuyEngineHandles engine = handles();
  // Replaces the fake strategy with a real manager that reads the stored trades; the buyer is
  // still the fake, so what it is handed can be checked.
  engine.strategy_manager = with_pool;

  ASSERT_TRUE(runtime::block_on(GlobalBuyEngine::process_token(token, engine)).ok());
  const auto handed = buyer_->handed();
  ASSERT_EQ(handed.size(), 1u);
  // The trades are laid out from 75 seconds back, and at 3 seconds a candle that gives 25.
  EXPECT_EQ(handed[0].candles, 25u);
  EXPECT_TRUE(handed[0].indicators);
}

// Refusals, a failed rug analysis and a missing balance manager end with an ok status elsewhere in
// these tests. The failures here come back to the caller with their text.
TEST_F(BuyCriteriaTest, OnlyThreeFailuresReachTheCaller) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    const char* error;
  };
  // The case that drops the trades table has to stay last, since nothing creates the table again
  // for a case after it.
  const Case cases[] = {
      {"strategy_error", [&] { strategy_->answer(runtime::Result<bool>::failure("indicator feed down")); },
       "indicator feed down"},
      {"buy_error", [&] { buyer_->answer(runtime::Status::failure("swap refused")); }, "swap refused"},
      {"open_trades_unreadable", [&] { sql("DROP TABLE trades"); }, "no such table: trades"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both fakes are set back to success first, so an error arranged by the case before cannot
    // answer for this one.
    strategy_->answer(true);
    buyer_->answer(runtime::Status{});
    c.arrange();
    const runtime::Status processed = process(candidate());
    ASSERT_FALSE(processed.ok());
    EXPECT_THAT(processed.error(), HasSubstr(c.error));
  }
}

class ConfigFallback : public BuyCriteriaTest {
 protected:
  void SetUp() override {
    BuyCriteriaTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the lines below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    // From here on, config reads through the pool fail, which leaves the engine's own copy as the
    // only source.
    set_pool_config_reads(std::make_shared<FailingConfigReads>());
    engine_copy_ = config::default_strategy_configs();
    engine_copy_.global_config = three_step_config();
  }
  // Writes the copy under its lock; the guard is a temporary and gives the lock back at the end of
  // the statement. Changes to engine_copy_ have no effect until they are passed through here.
  void keep(const config::TradingConfiguration& config) { *runtime::block_on(engine_config_->lock()) = config; }
  // process_token in a task of its own, for tests that move the clock.
  runtime::JoinHandle<runtime::Status> spawn_process() {
    return runtime::spawn(GlobalBuyEngine::process_token(candidate(), handles()));
  }

  config::TradingConfiguration engine_copy_;
};

TEST_F(ConfigFallback, BothReadsFallBackToTheEngineCopy) {
  // With a limit of 0 the criteria still approve, but the risk check refuses even with no trade
  // open, which proves that it read the copy too.
  engine_copy_.global_config.max_concurrent_trades = 0;  // only the risk check reads it
  keep(engine_copy_);
  ASSERT_TRUE(process(candidate()).ok());
  // This text does not match the risk check's warning, which has "for risk check" before the
  // comma, so each count stands for one read.
  EXPECT_EQ(engine_lines("WARN", "Failed to load config from cache, using cached: config table unreadable"), 1u);
  EXPECT_EQ(engine_lines("WARN", "Failed to load config from cache for risk check, using cached: config table unreadable"),
            1u);
  EXPECT_EQ(engine_lines("INFO", kApproved), 1u);
  EXPECT_TRUE(buyer_->handed().empty());
}

TEST_F(ConfigFallback, TheEngineCopyDecidesTheSwitch) {
  engine_copy_.global_config.trading_enabled = false;
  keep(engine_copy_);
  ASSERT_TRUE(process(candidate()).ok());
  EXPECT_EQ(printed_, "🚫 BuyMint1 - Auto Trading DISABLED\n");
}

TEST_F(ConfigFallback, AMissedLockInTheCriteriaRefusesAfterOneSecond) {
  keep(engine_copy_);
  // Held until the test ends, so the engine can get past its wait for the lock only by timing out.
  runtime::MutexGuard<config::TradingConfiguration> held = runtime::block_on(engine_config_->lock());
  runtime::JoinHandle<runtime::Status> processing = spawn_process();
  // Waits until the lock timeout is asleep on the test clock, one sleeper more than usual. Moving
  // the clock before that would not count towards the timeout.
  ASSERT_TRUE(clock_.wait_for_sleepers(kSleepers + 1));
  // Stops 1 ms short of the full second, so a shorter timeout could show up as a task that has
  // already finished.
  clock_.advance(999ms);
  EXPECT_FALSE(processing.is_finished());
  clock_.advance(1ms);
  const runtime::Result<runtime::Status> processed = runtime::block_on(processing.join());
  // There are two layers: the outer result says whether the task could be joined, the inner status
  // is what process_token returned.
  ASSERT_TRUE(processed.ok());
  EXPECT_TRUE(processed->ok());
  EXPECT_EQ(engine_lines("WARN", "DEADLOCK PREVENTED: Config fallback lock timeout in meets_buy_criteria"), 1u);
  EXPECT_TRUE(strategy_->asked().empty());
  EXPECT_TRUE(buyer_->handed().empty());
}

TEST_F(ConfigFallback, AMissedLockInTheRiskCheckRefusesAfterOneSecond) {
  keep(engine_copy_);
  // The strategy's answer takes the lock that the risk check will want.
  std::optional<runtime::MutexGuard<config::TradingConfiguration>> held;
  std::promise<void> taken;
  // Runs inside the engine's task, after the criteria have read the config and before the risk
  // check does. Taking the lock any earlier would time out the criteria instead.
  strategy_->on_ask([&] {
    held = engine_config_->try_lock();
    taken.set_value();
  });
  runtime::JoinHandle<runtime::Status> processing = spawn_process();
  // The criteria's own lock wait is over once the strategy answers.
  ASSERT_EQ(taken.get_future().wait_for(10s), std::future_status::ready);
  // Safe to read here because the promise was set after the lock was stored. An empty value means
  // that try_lock found the lock taken.
  ASSERT_TRUE(held);
  ASSERT_TRUE(clock_.wait_for_sleepers(kSleepers + 1));
  clock_.advance(1s);
  const runtime::Result<runtime::Status> processed = runtime::block_on(processing.join());
  ASSERT_TRUE(processed.ok());
  EXPECT_TRUE(processed->ok());
  // The criteria's message begins with the same words and goes on with " in meets_buy_criteria".
  // One match here and none for the longer text below show that the risk check timed out.
  EXPECT_EQ(engine_lines("WARN", "DEADLOCK PREVENTED: Config fallback lock timeout"), 1u);
  EXPECT_EQ(engine_lines("WARN", "DEADLOCK PREVENTED: Config fallback lock timeout in"), 0u);
  EXPECT_EQ(engine_lines("INFO", kApproved), 1u);
  EXPECT_TRUE(buyer_->handed().empty());
}

}  // namespace
}  // namespace quorvel::trading::testing
