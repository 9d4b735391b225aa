// The trade execution commands as a page calls them: the frame's refusals,
// the key arguments, and the bodies' answers passed on.
#include <chrono>
#include <string>

#include <gmock/gmock.h>

#include "commands/trade_account_commands.hpp"
#include "support/command_call.hpp"
#include "trades/open_manual_fixture.hpp"
#include "trading/orders/real_trading_jupiter.hpp"

namespace quorvel::commands {
namespace {

using trades::open_test::json;
using trades::open_test::radar_trade;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A marker that occurs nowhere else in the test data, so finding it in a log line means the
// argument itself was written out.
constexpr const char* kSentKey = "SENTPRIVATEKEY123";

using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// Adds the account commands to the manual-open fixture, whose clock, log, price cache and recorded
// events the tests use directly.
class TradeExecutionCommandsTest : public trades::open_test::OpenManualTest {
 protected:
  TradeExecutionCommandsTest() { add_trade_account_commands(dispatcher_); }

  json call(const std::string& command, json args) {
    // A balance lock is named after its millisecond: one open per millisecond.
    wall_.advance(std::chrono::milliseconds(1));
    ::testing::internal::CaptureStdout();
    json answer = quorvel::testing::call_command(dispatcher_, command, std::move(args));
    // Holds the standard output of the latest call only, split into lines; a test that needs it
    // must read it before calling again.
    printed_ = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
    return answer;
  }
  // Builds a complete set of arguments for execute_trade_smart, so that a test names just what it
  // changes.
  static json smart(const std::string& action, json extra = json::object()) {
    json args = {{"mint", "MintS"}, {"symbol", "SYM"},         {"name", "Smart"},
                 {"amountSol", 0.1}, {"currentPrice", 0.000001}, {"action", action}};
    // Keys in `extra` replace those already set, which lets a case turn `action` into null as well
    // as add `publicKey`.
    args.update(extra);
    return args;
  }

  commands::Dispatcher dispatcher_{commands::spawn_on_runtime};
};

TEST_F(TradeExecutionCommandsTest, TheFirstFaultyKeyInListOrderIsNamedAndNothingRuns) {
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // The first row spells two keys in snake case, so both amountSol and currentPrice are missing,
  // yet the error names amountSol alone. A whole number written as 5.0 is still refused for an
  // i64. The last row leaves out sellPrice as well as timestamp, and it is timestamp that is
  // reported: the price may be absent, but when present it must be a number.
  const Case cases[] = {
      {"execute_trade_smart",
       {{"mint", "MintS"}, {"symbol", "SYM"}, {"name", "Smart"}, {"amount_sol", 0.1}, {"current_price", 1.0},
        {"action", "buy"}},
       "invalid args `amountSol` for command `execute_trade_smart`: command execute_trade_smart missing required key "
       "amountSol"},
      {"execute_trade_smart", smart("buy", {{"action", nullptr}}),
       "invalid args `action` for command `execute_trade_smart`: invalid type: null, expected a string"},
      {"execute_trade_smart", smart("buy", {{"publicKey", 5}}),
       "invalid args `publicKey` for command `execute_trade_smart`: invalid type: integer `5`, expected a string"},
      {"close_trade", {{"mint", "MintS"}, {"timestamp", 5.0}},
       "invalid args `timestamp` for command `close_trade`: invalid type: floating point `5.0`, expected i64"},
      {"close_trade_by_id", {{"id", "T1"}, {"sellPrice", "0.5"}, {"timestamp", 5}},
       "invalid args `sellPrice` for command `close_trade_by_id`: invalid type: string \"0.5\", expected f64"},
      {"close_trade_by_id", {{"id", "T1"}},
       "invalid args `timestamp` for command `close_trade_by_id`: command close_trade_by_id missing required key "
       "timestamp"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), err(c.error)) << c.args.dump();
  // The text after the prefix is left unchecked; the test fixes just that a string in place of the
  // trade object is refused under the name `trade`.
  EXPECT_THAT(call("open_manual_trade", {{"trade", "MintS"}}).at("err").get<std::string>(),
              StartsWith("invalid args `trade` for command `open_manual_trade`: "));
  // No row and no event shows that the refusals came before any trading step, even for rows whose
  // other arguments were usable.
  EXPECT_EQ(count("trades"), "0");
  EXPECT_TRUE(events_->sent().empty());
}

TEST_F(TradeExecutionCommandsTest, ASentPrivateKeyIsRefusedAndAPublicKeyIgnored) {
  // The other arguments are those of a valid buy, so the key alone causes the refusal, and the row
  // count shows that it comes before anything is stored.
  const json refused = call("execute_trade_smart", smart("buy", {{"privateKey", kSentKey}}));
  EXPECT_EQ(refused, err(quorvel::trading::kKeyArgumentRefused));
  EXPECT_EQ(count("trades"), "0");

  // A null private key is none; the public key is read and not used.
  const json bought = call("execute_trade_smart", smart("buy", {{"privateKey", nullptr}, {"publicKey", "Anything"}}));
  EXPECT_EQ(bought, ok({{"message", "Simulation trade executed successfully"}, {"mode", "simulation"},
                        {"success", true}}));
  // One row, not two: the refused call left nothing behind. The id starts with `sim-`, in keeping
  // with the mode in the answer.
  EXPECT_EQ(value("SELECT count(*) FROM trades WHERE mint = 'MintS' AND status = 'open' AND id LIKE 'sim-%'"), "1");
  for (const std::string& line : log_.lines()) EXPECT_THAT(line, Not(HasSubstr(kSentKey)));
  for (const std::string& line : printed_) EXPECT_THAT(line, Not(HasSubstr(kSentKey)));

  // Actions are matched by exact case, so "BUY" is neither a buy nor a sell. It opens nothing,
  // which is why the sell that follows closes one trade.
  EXPECT_EQ(call("execute_trade_smart", smart("BUY")), err("Invalid action: BUY"));
  EXPECT_EQ(call("execute_trade_smart", smart("sell")),
            ok({{"message", "Simulation sell executed successfully"}, {"mode", "simulation"}, {"success", true},
                {"trades_closed", 1}}));
}

TEST_F(TradeExecutionCommandsTest, OpenAnswersNullAndTheClosesACount) {
  EXPECT_EQ(call("open_manual_trade", {{"trade", radar_trade("T1", "MintO").to_value()}}), ok(nullptr));
  // The trade was sent as T1 but is stored as sim-T1, the id that the closing call below has to
  // use. The inner quotes belong to the SQL literal the helper returns.
  EXPECT_EQ(value("SELECT status FROM trades WHERE id = 'sim-T1'"), "'open'");

  // Keys spelled otherwise read as none: the price comes from the cache.
  cache_price("MintO", 0.000002);
  // Had either misspelled key been read, the sell price would be 9.0. Unknown keys do not refuse
  // the call; sellPrice counts as absent and the cached 0.000002 is taken.
  EXPECT_EQ(call("close_trade_by_id",
                 {{"id", "sim-T1"}, {"sell_price", 9.0}, {"sell_price_legacy", 9.0}, {"timestamp", events::close_test::kCloseDate}}),
            ok(1));
  // Joining with || makes SQLite turn the price into text, hence 2.0e-06 for 0.000002.
  EXPECT_EQ(value("SELECT status || '|' || sell_price FROM trades WHERE id = 'sim-T1'"), "'closed|2.0e-06'");

  // The only trade of MintO was closed just above, so closing by mint finds none; that is an error
  // here, not a count of zero.
  EXPECT_EQ(call("close_trade", {{"mint", "MintO"}, {"sellPrice", 0.5}, {"timestamp", events::close_test::kCloseDate}}),
            err("No open trades found for this mint"));
}

}  // namespace
}  // namespace quorvel::commands
