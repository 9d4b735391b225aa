/*
 * Drives command handlers through the frame that reads their arguments from a JSON payload and
 * turns their results into answers. The fixture's tests register lambdas on a dispatcher, pairing
 * each parameter with an `arg` descriptor, then send a payload and compare the answer either as
 * parsed JSON or as exact text. The secret tests go below the dispatcher: they build a call by
 * hand and run the argument reader on it, because they must see what is left in the payload
 * afterwards. Handlers run on a live runtime, which has to exist before the first call.
 */
#include "commands/handler_frame.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>

#include "runtime/runtime.hpp"
#include "support/command_call.hpp"
#include "utils/json/writer.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using quorvel::testing::answer_text;
using quorvel::testing::call_command;

// A record whose fields are declared out of key order.
struct Fill {
  // The string comes before the number and `zeta` before `alpha`, so sorted output and
  // declaration-order output differ in the expected text.
  std::string zeta;
  double alpha = 0.0;
};
// Fixes the member order by the order of the calls here. The nested calls pass a string and a
// double, which cannot convert to `Fill`, so they reach other overloads instead of recursing.
void write_json(utils::json::Writer& w, const Fill& fill) {
  w.begin_object();
  w.key("zeta");
  write_json(w, fill.zeta);
  w.key("alpha");
  write_json(w, fill.alpha);
  w.end_object();
}

// A record argument with a reader of its own.
struct Window {
  std::int64_t minutes = 0;
  // Checks for an object before looking up the key, so a payload of another type gives the same
  // fault as an empty object. The frame puts the argument and command names in front of this text,
  // as the last `clean_old_data` case shows.
  static runtime::Result<Window> from_value(const json& value) {
    if (!value.is_object() || !value.contains("minutes")) return runtime::make_error("missing field `minutes`");
    return Window{value["minutes"].get<std::int64_t>()};
  }
};

class HandlerFrameTest : public ::testing::Test {
 protected:
  json call(const std::string& command, json args = json::object()) {
    return call_command(dispatcher, command, std::move(args));
  }

  // Declared before the dispatcher, so it is built first and destroyed last; the dispatcher spawns
  // its work on this runtime.
  runtime::ScopedRuntime runtime_;
  Dispatcher dispatcher{spawn_on_runtime};
  // Counts handler bodies that were really entered, which the answer alone cannot prove for a
  // refused call.
  int runs = 0;
};

TEST_F(HandlerFrameTest, ArgumentsAreReadInOrderAndTheFirstFaultStopsTheCall) {
  // Descriptors match parameters by position: `tradeId` fills `trade` and `forbidden` fills the
  // bool.
  dispatcher.add("toggle_auto_sell_forbidden", command([this](std::string trade, bool forbidden) {
                   ++runs;
                   return json{{"forbidden", forbidden}, {"trade", trade}};
                 }, arg<std::string>("tradeId"), arg<bool>("forbidden")));
  struct Case {
    json args;
    json answer;
  };
  // The first case has two faults, a missing `tradeId` and a string for `forbidden`, yet the
  // answer names only `tradeId`, since it is read first. Nothing is coerced: 5 is no string, and
  // neither "true" nor 1 is a boolean. Keys match exactly, so `trade_id` counts as missing.
  const Case cases[] = {
      {{{"forbidden", "yes"}},
       {{"err", "invalid args `tradeId` for command `toggle_auto_sell_forbidden`: command toggle_auto_sell_forbidden "
                "missing required key tradeId"}}},
      {{{"tradeId", 5}, {"forbidden", true}},
       {{"err", "invalid args `tradeId` for command `toggle_auto_sell_forbidden`: invalid type: integer `5`, expected "
                "a string"}}},
      {{{"tradeId", "t1"}, {"forbidden", "true"}},
       {{"err", "invalid args `forbidden` for command `toggle_auto_sell_forbidden`: invalid type: string \"true\", "
                "expected a boolean"}}},
      {{{"tradeId", "t1"}, {"forbidden", 1}},
       {{"err", "invalid args `forbidden` for command `toggle_auto_sell_forbidden`: invalid type: integer `1`, "
                "expected a boolean"}}},
      {{{"trade_id", "t1"}, {"forbidden", true}},
       {{"err", "invalid args `tradeId` for command `toggle_auto_sell_forbidden`: command toggle_auto_sell_forbidden "
                "missing required key tradeId"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call("toggle_auto_sell_forbidden", c.args), c.answer) << c.args.dump();
  // Five refused calls, and the body was never entered.
  EXPECT_EQ(runs, 0);
  // A key without a descriptor, here `mint`, is ignored. The outer parentheses keep the commas
  // inside the braces from splitting the macro's arguments.
  EXPECT_EQ(call("toggle_auto_sell_forbidden", {{"tradeId", "t1"}, {"forbidden", true}, {"mint", "ignored"}}),
            (json{{"ok", {{"forbidden", true}, {"trade", "t1"}}}}));
  EXPECT_EQ(runs, 1);
}

TEST_F(HandlerFrameTest, OptionalJsonAndRecordArguments) {
  dispatcher.add("calculate_trade_fees", command([](double amount, std::optional<double> slippage) {
                   // Both branches of the conditional must be `json`; the default-constructed one
                   // is null, so an empty optional shows up as null in the answer.
                   return json{{"amount", amount}, {"slippage", slippage ? json(*slippage) : json()}};
                 }, arg<double>("amountSol"), arg<std::optional<double>>("estimatedSlippage")));
  // A raw `json` argument is handed over as sent. Null is a value here, unlike for an optional,
  // but a missing key is still a fault.
  dispatcher.add("update_strategy_config", command([](json config) { return config; }, arg<json>("config")));
  dispatcher.add("clean_old_data", command([](Window w) { return w.minutes; }, arg<Window>("window")));
  struct Case {
    const char* command;
    json args;
    json answer;
  };
  // For an optional, an absent key and an explicit null both give none, while a value of the wrong
  // type is refused rather than dropped. Numbers may be written as integers: 2 arrives as 2.0, but
  // the string "2" does not pass as a number.
  const Case cases[] = {
      {"calculate_trade_fees", {{"amountSol", 1}}, {{"ok", {{"amount", 1.0}, {"slippage", nullptr}}}}},
      {"calculate_trade_fees",
       {{"amountSol", 0.5}, {"estimatedSlippage", nullptr}},
       {{"ok", {{"amount", 0.5}, {"slippage", nullptr}}}}},
      {"calculate_trade_fees",
       {{"amountSol", 0.5}, {"estimatedSlippage", 2}},
       {{"ok", {{"amount", 0.5}, {"slippage", 2.0}}}}},
      {"calculate_trade_fees",
       {{"amountSol", 0.5}, {"estimatedSlippage", "2"}},
       {{"err", "invalid args `estimatedSlippage` for command `calculate_trade_fees`: invalid type: string \"2\", "
                "expected f64"}}},
      {"update_strategy_config", {{"config", nullptr}}, {{"ok", nullptr}}},
      {"update_strategy_config", {{"config", {1, "a"}}}, {{"ok", {1, "a"}}}},
      {"update_strategy_config",
       json::object(),
       {{"err", "invalid args `config` for command `update_strategy_config`: command update_strategy_config missing "
                "required key config"}}},
      {"clean_old_data", {{"window", {{"minutes", 90}}}}, {{"ok", 90}}},
      {"clean_old_data",
       {{"window", json::object()}},
       {{"err", "invalid args `window` for command `clean_old_data`: missing field `minutes`"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args.dump();
}

// Compares serialized text, because parsed JSON objects would compare equal whatever the order of
// their keys.
TEST_F(HandlerFrameTest, AnswerForms) {
  dispatcher.add("done", command([] { return runtime::Status{}; }));
  dispatcher.add("refused", command([] { return runtime::Status::failure("Database pool not available"); }));
  dispatcher.add("text", command([] { return runtime::Result<std::string>(std::string("stored")); }));
  // JSON has no NaN or infinity, so the answer is null; the infinite `alpha` in `records` below
  // ends the same way inside an object.
  dispatcher.add("not_finite", command([] { return std::numeric_limits<double>::quiet_NaN(); }));
  // The library's `json` object sorts its keys, so `alpha` comes out first although `zeta` was put
  // in first. The `record` command keeps `zeta` first, as its own writer function does.
  dispatcher.add("assembled", command([] { return json{{"zeta", 1}, {"alpha", 2}}; }));
  dispatcher.add("record", command([] { return runtime::Result<Fill>(Fill{"z", 0.5}); }));
  dispatcher.add("records", command([] { return std::vector<Fill>{{"a", 1.0}, {"b", INFINITY}}; }));
  dispatcher.add("maybe", command([] { return std::optional<std::string>(); }));
  // The return type is spelled out because a coroutine lambda cannot deduce it from `co_return`.
  // The fault inside the awaited result is reported like a direct one.
  dispatcher.add("awaited", command([]() -> runtime::Task<runtime::Result<bool>> { co_return runtime::make_error("Failed to load"); }));
  struct Case {
    const char* command;
    const char* text;
  };
  const Case cases[] = {
      {"done", "null"},
      {"refused", "err: Database pool not available"},
      {"text", R"("stored")"},
      {"not_finite", "null"},
      {"assembled", R"({"alpha":2,"zeta":1})"},
      {"record", R"({"zeta":"z","alpha":0.5})"},
      {"records", R"([{"zeta":"a","alpha":1.0},{"zeta":"b","alpha":null}])"},
      {"maybe", "null"},
      {"awaited", "err: Failed to load"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_text(dispatcher, c.command), c.text) << c.command;
}

TEST_F(HandlerFrameTest, BlockingBodiesRunOffTheRuntimeThreads) {
  dispatcher.add("in_task", command([] { return runtime::on_runtime_thread(); }));
  // The body reports where it ran, so the answer "k:pool" proves both that the argument arrived
  // and that the work left the runtime thread.
  dispatcher.add("on_pool", blocking_command([](std::string key) { return key + ":" + (runtime::on_runtime_thread() ? "task" : "pool"); },
                                             arg<std::string>("key")));
  EXPECT_EQ(call("in_task"), (json{{"ok", true}}));
  EXPECT_EQ(call("on_pool", {{"key", "k"}}), (json{{"ok", "k:pool"}}));
  // The blocking form reports a missing argument in the same words as the plain one.
  EXPECT_EQ(call("on_pool"), (json{{"err", "invalid args `key` for command `on_pool`: command on_pool missing required "
                                           "key key"}}));
}

TEST(HandlerFrameSecrets, ASecretIsWipedFromThePayloadOnceRead) {
  CommandCall call{"unlock_wallet_for_trading", {{"password", "correct horse"}, {"other", "kept"}}, "main", shell::AppHandle(nullptr)};
  const runtime::Result<wallet::SecretText> secret = frame_detail::ArgReader<wallet::SecretText>::read(call, "password");
  ASSERT_TRUE(secret.ok());
  EXPECT_EQ(secret->view(), "correct horse");
  // A secret that was read leaves its key behind with an empty string, and the neighbouring
  // argument is untouched. The returned secret stays readable, so it does not depend on the
  // payload's text.
  EXPECT_EQ(call.args, (json{{"password", ""}, {"other", "kept"}}));

  CommandCall wrong{"unlock_wallet_for_trading", {{"password", 5}, {"other", "kept"}}, "main", shell::AppHandle(nullptr)};
  EXPECT_EQ(frame_detail::ArgReader<wallet::SecretText>::read(wrong, "password").error(),
            "invalid args `password` for command `unlock_wallet_for_trading`: invalid type: integer `5`, expected a "
            "string");
  // On refusal the key is removed altogether, not just emptied as after a successful read.
  EXPECT_EQ(wrong.args, (json{{"other", "kept"}})) << "a refused secret leaves the payload too";
}

TEST(HandlerFrameSecrets, AnOptionalSecretIsNoneWhenAbsentOrNullAndWipedWhenRead) {
  using Reader = frame_detail::ArgReader<std::optional<wallet::SecretText>>;
  // Absent and null are both successful reads of an empty optional, not faults.
  for (const json& args : {json::object(), json{{"privateKey", nullptr}}}) {
    CommandCall call{"execute_trade_smart", args, "main", shell::AppHandle(nullptr)};
    const auto secret = Reader::read(call, "privateKey");
    ASSERT_TRUE(secret.ok()) << args.dump();
    EXPECT_FALSE(secret->has_value()) << args.dump();
  }
  CommandCall sent{"execute_trade_smart", {{"privateKey", "key text"}}, "main", shell::AppHandle(nullptr)};
  const auto secret = Reader::read(sent, "privateKey");
  // Both levels are checked before the double dereference below: the read may fail, or succeed
  // with none.
  ASSERT_TRUE(secret.ok() && secret->has_value());
  EXPECT_EQ((*secret)->view(), "key text");
  EXPECT_EQ(sent.args, (json{{"privateKey", ""}}));

  CommandCall wrong{"execute_trade_smart", {{"privateKey", true}}, "main", shell::AppHandle(nullptr)};
  EXPECT_EQ(Reader::read(wrong, "privateKey").error(),
            "invalid args `privateKey` for command `execute_trade_smart`: invalid type: boolean `true`, expected a "
            "string");

  // A key as a byte array is refused by its type, and goes from the payload.
  json bytes = json::array({17, 254, 3});
  CommandCall as_bytes{"execute_trade_smart", {{"privateKey", bytes}, {"amountSol", 0.1}}, "main",
                       shell::AppHandle(nullptr)};
  EXPECT_EQ(Reader::read(as_bytes, "privateKey").error(),
            "invalid args `privateKey` for command `execute_trade_smart`: invalid type: sequence, expected a string");
  EXPECT_EQ(as_bytes.args, (json{{"amountSol", 0.1}}));
  // The payload above took a copy of `bytes`, so this array still holds its numbers. Wiping zeroes
  // the elements in place and keeps the length of three.
  frame_detail::wipe_json(bytes);
  EXPECT_EQ(bytes, json::array({0, 0, 0}));
}

}  // namespace
}  // namespace quorvel::commands
