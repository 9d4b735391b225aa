/*
 * Tests the path of a page's call through the shell core to the command dispatcher and back as one
 * JSON frame. The fixture starts handler tasks on a local io_context, so nothing runs until a test
 * runs that context, and the answers collect in a shared list. The tests cover name lookup,
 * argument errors, thrown errors, overlapping calls, the inline commands with their process-wide
 * flags, and the registered names. A last test outside the fixture uses the program's own runtime
 * and receives its answers under a mutex.
 */
#include "commands/dispatcher.hpp"

#include <condition_variable>
#include <mutex>
#include <set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gmock/gmock.h>

#include "app/commands.hpp"
#include "app/inline_commands.hpp"
#include "app_access/state.hpp"
#include "backtesting/optimizer_state.hpp"
#include "command_names.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "shell/app_context.hpp"
#include "shell/core.hpp"

namespace quorvel::app {
namespace {

using nlohmann::json;
namespace net = boost::asio;

// Calls go through a shell core to the dispatcher, as a page's calls do; the
// handlers' tasks run on a local io_context.
class DispatcherTest : public ::testing::Test {
 protected:
  // The starter only queues the task on the io_context; the handler's work happens later, in
  // io.run(). The result of co_spawn is detached because the answer travels through the call's
  // frame callback.
  DispatcherTest()
      : dispatcher([this](runtime::Task<void> task) { net::co_spawn(io, std::move(task), net::detached); }) {
    shell::CoreParts parts;
    parts.context = shell::generate_context();
    // The core keeps a callback that points to this fixture's dispatcher, so both have to live as
    // long as calls are made.
    parts.invoke = [this](shell::Call& call) { return dispatcher.invoke(call); };
    core = std::make_shared<shell::Core>(std::move(parts));
  }

  // Sends one call; the answer frames collect in `frames`.
  void send(const std::string& command, json args = json::object(), json id = 1) {
    // The page reference names the window "main", which handlers then see as call.window.
    core->page_call(shell::PageRef{1, "main", true}, shell::CallFrame{id, command, std::move(args), {}},
                    [this](std::string frame) { frames.push_back(json::parse(frame)); });
  }
  // The answer of one call, after the tasks have run.
  json answer(const std::string& command, json args = json::object()) {
    // Frames of earlier calls are dropped first, so the count below covers this call alone.
    frames.clear();
    send(command, std::move(args));
    // An io_context that has run out of work stays stopped, and run() would return at once. The
    // restart is what allows several answers in one test.
    io.restart();
    io.run();
    // No answer or a doubled one gives {"frames": n}, which equals none of the expected answers,
    // so the comparison fails and shows the count.
    if (frames.size() != 1) return json{{"frames", frames.size()}};
    json a = frames[0];
    // The id is the same default for each of these calls; without it the expected values need only
    // "ok" or "err".
    a.erase("id");
    return a;
  }

  // Declared before the dispatcher and the core, so it is destroyed after them.
  net::io_context io;
  commands::Dispatcher dispatcher;
  std::shared_ptr<shell::Core> core;
  std::vector<json> frames;
};

// A command is found by its exact name only. The near misses differ by a missing or added letter,
// by case, by a blank at either end or by a hyphen, and the empty name is refused in the same way.
TEST_F(DispatcherTest, NamesMatchAsWholeBytes) {
  int ran = 0;
  dispatcher.add("get_trades", [&ran](commands::CommandCall) -> runtime::Task<shell::Answer> {
    ++ran;
    co_return json("trades");
  });
  EXPECT_EQ(answer("get_trades"), (json{{"ok", "trades"}}));
  for (const char* near : {"get_trade", "get_tradess", "Get_trades", "get_trades ", " get_trades", "get-trades",
                           "get_tradeS", "", "foo"}) {
    EXPECT_EQ(answer(near), (json{{"err", std::string("Command ") + near + " not found"}})) << near;
  }
  // Still one after all the near misses, so none of them reached the handler by another way.
  EXPECT_EQ(ran, 1);
  // A name can be registered once; a second handler for it is refused by an exception and not
  // silently swapped in.
  EXPECT_THROW(dispatcher.add("get_trades", [](commands::CommandCall) -> runtime::Task<shell::Answer> { co_return json(1); }),
               std::logic_error);
}

TEST_F(DispatcherTest, HandlersReadTheirArgumentsAndAnswerOnce) {
  // A required argument that is absent or of the wrong type becomes the handler's error answer,
  // while an absent optional one is a success without a value, here shown as "none".
  dispatcher.add("close_trade_by_id", [](commands::CommandCall call) -> runtime::Task<shell::Answer> {
    auto id = call.arguments().required<std::string>("tradeId");
    if (!id.ok()) co_return shell::Answer::failure(id.error());
    auto reason = call.arguments().optional<std::string>("reason");
    if (!reason.ok()) co_return shell::Answer::failure(reason.error());
    co_return json{{"closed", *id}, {"reason", reason->value_or("none")}, {"window", call.window}};
  });
  dispatcher.add("get_record", [](commands::CommandCall) -> runtime::Task<shell::Answer> {
    co_return shell::Answer::raw(R"({"zeta":1,"alpha":2})");
  });
  EXPECT_EQ(answer("close_trade_by_id", {{"tradeId", "t1"}}),
            (json{{"ok", {{"closed", "t1"}, {"reason", "none"}, {"window", "main"}}}}));
  EXPECT_EQ(answer("close_trade_by_id", json::object()),
            (json{{"err", "invalid args `tradeId` for command `close_trade_by_id`: command close_trade_by_id missing "
                          "required key tradeId"}}));
  // A wrong type gets a different text from a missing key, and it names the value that was sent:
  // integer `7`.
  EXPECT_EQ(answer("close_trade_by_id", {{"tradeId", 7}}),
            (json{{"err", "invalid args `tradeId` for command `close_trade_by_id`: invalid type: integer `7`, "
                          "expected a string"}}));
  // Sent by hand, since answer() would strip the id that the whole-frame comparison below
  // includes.
  frames.clear();
  send("get_record");
  io.restart();
  io.run();
  ASSERT_EQ(frames.size(), 1u);
  // Parsed JSON objects keep their keys sorted, so the dump lists alpha before zeta although the
  // raw text has them the other way round.
  EXPECT_EQ(frames[0].dump(), R"({"id":1,"ok":{"alpha":2,"zeta":1}})");
}

TEST_F(DispatcherTest, AThrowingHandlerAnswersItsErrorText) {
  dispatcher.add("fails_at_once", [](commands::CommandCall) -> runtime::Task<shell::Answer> {
    throw std::runtime_error("Database pool not available - ensure the app is initialized");
    // Never reached, but it makes the lambda a coroutine. Without it this would be a plain
    // function that throws while the task is being created, not while it runs.
    co_return json(nullptr);
  });
  dispatcher.add("fails_later", [this](commands::CommandCall) -> runtime::Task<shell::Answer> {
    net::steady_timer timer(io, std::chrono::milliseconds(5));
    co_await timer.async_wait(net::use_awaitable);
    // Thrown after a suspension, so the exception leaves the task from within io.run() and not
    // from the call that started it. It must still become an answer.
    throw std::runtime_error("later");
  });
  EXPECT_EQ(answer("fails_at_once"), (json{{"err", "Database pool not available - ensure the app is initialized"}}));
  EXPECT_EQ(answer("fails_later"), (json{{"err", "later"}}));
}

TEST_F(DispatcherTest, CallsOfTheSameCommandRunAtTheSameTime) {
  dispatcher.add("run_optimization", [this](commands::CommandCall call) -> runtime::Task<shell::Answer> {
    const int ms = call.args.value("ms", 0);
    net::steady_timer timer(io, std::chrono::milliseconds(ms));
    co_await timer.async_wait(net::use_awaitable);
    co_return json(ms);
  });
  // The slow call goes first. Run one after the other, the calls would answer in sending order;
  // with overlapping timers of 300 ms and 10 ms the fast one has to come back first.
  frames.clear();
  send("run_optimization", {{"ms", 300}}, "slow");
  send("run_optimization", {{"ms", 10}}, "fast");
  io.restart();
  io.run();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]["id"], "fast");
  EXPECT_EQ(frames[1]["id"], "slow");
}

// Both flags are process-wide atomics and are expected to be true at the start. The table runs in
// order on the same flags, so each row's expected state builds on the rows before it.
TEST_F(DispatcherTest, InlineCommands) {
  add_inline_commands(dispatcher);
  EXPECT_EQ(answer("strategy_status").dump(),
            R"({"ok":{"architecture":"event_driven","enabled":true,"system":"modern_trading_system","version":"2.0"}})");

  struct Case {
    const char* command;
    json args;
    json expected;
    // Both flags are compared after each row, which shows that a command leaves the other one's
    // flag alone and that a refused argument changes neither.
    bool strategy_after;
    bool dashboard_after;
  };
  const Case cases[] = {
      {"strategy_enable", {{"enabled", false}}, {{"ok", false}}, false, true},
      {"strategy_enable", json::object(), {{"err", "invalid args `enabled` for command `strategy_enable`: command strategy_enable missing required key enabled"}}, false, true},
      {"strategy_enable", {{"enabled", "true"}},
       {{"err", "invalid args `enabled` for command `strategy_enable`: invalid type: string \"true\", expected a boolean"}},
       false, true},
      {"strategy_enable", {{"enabled", nullptr}},
       {{"err", "invalid args `enabled` for command `strategy_enable`: invalid type: null, expected a boolean"}}, false,
       true},
      {"strategy_enable", {{"enabled", true}}, {{"ok", true}}, true, true},
      {"set_dashboard_active_state", {{"active", false}}, {{"ok", false}}, true, false},
      {"set_dashboard_active_state", {{"active", false}}, {{"ok", false}}, true, false},
      {"set_dashboard_active_state", {{"active", 1}},
       {{"err", "invalid args `active` for command `set_dashboard_active_state`: invalid type: integer `1`, expected a "
                "boolean"}},
       true, false},
      {"set_dashboard_active_state", {{"enabled", true}},
       {{"err", "invalid args `active` for command `set_dashboard_active_state`: command set_dashboard_active_state "
               "missing required key active"}}, true, false},
      {"set_dashboard_active_state", {{"active", true}}, {{"ok", true}}, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
    EXPECT_EQ(app_access::STRATEGY_ENABLED.load(), c.strategy_after) << c.command << " " << c.args.dump();
    EXPECT_EQ(app_access::DASHBOARD_ACTIVE.load(), c.dashboard_after) << c.command << " " << c.args.dump();
  }
  // Status is asked again after each change, to show that it reads the live flag and not a fixed
  // text. The final call also leaves the flag true, as it was found.
  answer("strategy_enable", {{"enabled", false}});
  EXPECT_EQ(answer("strategy_status")["ok"]["enabled"], false);
  answer("strategy_enable", {{"enabled", true}});
  EXPECT_EQ(answer("strategy_status")["ok"]["enabled"], true);
}

TEST_F(DispatcherTest, TheCommandInterfaceVocabulary) {
  register_commands(dispatcher, std::make_shared<backtesting::OptimizerState>());
  const std::set<std::string_view> vocabulary(testing::kCommandNames.begin(), testing::kCommandNames.end());
  // The set would be smaller than the list if a name were listed twice.
  ASSERT_EQ(vocabulary.size(), testing::kCommandNames.size());

  // Whatever is registered belongs to the vocabulary; the rest is not found.
  for (const auto& name : dispatcher.names()) EXPECT_TRUE(vocabulary.count(name)) << "not a command: " << name;
  std::size_t registered = 0;
  for (std::string_view name : testing::kCommandNames) {
    if (dispatcher.contains(name)) {
      ++registered;
    } else {
      // A listed name may be unregistered, but then it must give the usual not-found answer and
      // not fail in some other way.
      EXPECT_EQ(answer(std::string(name)), (json{{"err", "Command " + std::string(name) + " not found"}}));
    }
  }
  std::printf("registered %zu of %zu command names\n", registered, testing::kCommandNames.size());
  // A lower bound only, so that registering more commands does not break the test.
  EXPECT_GE(registered, 3u);
}

}  // namespace
}  // namespace quorvel::app

namespace quorvel::app {
namespace {

// With the program's own starter every invocation is a runtime task.
TEST(DispatcherOnRuntime, EachCallIsItsOwnTask) {
  // Declared first, so the runtime is destroyed after the dispatcher, the core and the frames that
  // its tasks use.
  runtime::ScopedRuntime runtime;
  commands::Dispatcher dispatcher(commands::spawn_on_runtime);
  dispatcher.add("run_quick_optimization", [](commands::CommandCall call) -> runtime::Task<shell::Answer> {
    const int ms = call.args.value("ms", 0);
    co_await runtime::sleep_for(std::chrono::milliseconds(ms));
    // Read after the sleep, so it shows that the handler also resumes on a runtime thread.
    co_return json{{"ms", ms}, {"on_runtime", runtime::on_runtime_thread()}};
  });
  shell::CoreParts parts;
  parts.context = shell::generate_context();
  parts.invoke = [&dispatcher](shell::Call& call) { return dispatcher.invoke(call); };
  auto core = std::make_shared<shell::Core>(std::move(parts));

  std::mutex mutex;
  std::condition_variable answered;
  std::vector<json> frames;
  // The delay doubles as the call id. The 400 ms call is sent first, so finding id 10 in the first
  // frame proves that the calls overlapped.
  for (int ms : {400, 10}) {
    core->page_call(shell::PageRef{1, "main", true}, shell::CallFrame{ms, "run_quick_optimization", {{"ms", ms}}, {}},
                    [&](std::string frame) {
                      // The callback runs wherever the handler's task ends, while this thread
                      // waits, so the list is changed under the mutex.
                      std::lock_guard lock(mutex);
                      frames.push_back(json::parse(frame));
                      answered.notify_all();
                    });
  }
  std::unique_lock lock(mutex);
  // The predicate also covers frames that came before the wait began. When it returns, the lock is
  // held again and the frames can be read.
  ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(10), [&] { return frames.size() == 2; }));
  EXPECT_EQ(frames[0], (json{{"id", 10}, {"ok", {{"ms", 10}, {"on_runtime", true}}}}));
  EXPECT_EQ(frames[1], (json{{"id", 400}, {"ok", {{"ms", 400}, {"on_runtime", true}}}}));
}

}  // namespace
}  // namespace quorvel::app
