#include "shell/bridge_server.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include <gmock/gmock.h>

#include "shell/asset_table.hpp"
#include "support/hostile_frames.hpp"
#include "support/served_app.hpp"

namespace quorvel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;

// Calls of "held" stay open until the test answers them, in arrival order.
class HeldCalls {
 public:
  void hold(shell::Reply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
    arrived_.notify_all();
  }
  shell::Reply next() {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return !replies_.empty(); })) {
      throw std::runtime_error("no held call arrived");
    }
    shell::Reply reply = replies_.front();
    replies_.pop_front();
    return reply;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<shell::Reply> replies_;
};

// Commands of a small invoke handler, enough to exercise the bridge.
shell::Builder test_builder(std::atomic<int>* calls = nullptr, HeldCalls* held = nullptr) {
  shell::Builder builder;
  builder.invoke_handler([calls, held](shell::Call& call) {
    if (calls) ++*calls;
    if (call.command == "echo") {
      call.reply.send(call.args);
      return true;
    }
    if (call.command == "who_am_i") {
      call.reply.send(json(call.window));
      return true;
    }
    if (call.command == "throws") throw std::runtime_error("handler broke");
    if (call.command == "held" && held) {
      held->hold(call.reply);
      return true;
    }
    if (call.command == "dropped") return true;  // takes the call and lets it go
    return false;
  });
  return builder;
}

TEST(BridgeAssets, ServesTheTableWithPolicyOnPagesOnly) {
  ServedApp served(test_builder());
  const auto root = http_request(served.port(), "/");
  const auto index = http_request(served.port(), "/index.html");
  const auto unknown = http_request(served.port(), "/settings?tab=2");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.body, index.body);
  EXPECT_EQ(unknown.body, index.body);

  for (const auto& e : shell::AssetTable::embedded().entries()) {
    const auto answer = http_request(served.port(), std::string(e.key));
    EXPECT_EQ(answer.status, 200) << e.key;
    EXPECT_EQ(answer.header("content-type"), std::string(shell::content_type_of(e.key))) << e.key;
    EXPECT_EQ(answer.header("content-security-policy").has_value(), shell::is_html_key(e.key)) << e.key;
    if (!shell::is_html_key(e.key)) {
      EXPECT_EQ(answer.body, e.bytes) << e.key;
    }
  }

  const auto first = http_request(served.port(), "/splashscreen.html");
  const auto second = http_request(served.port(), "/splashscreen.html");
  ASSERT_TRUE(first.header("content-security-policy") && second.header("content-security-policy"));
  EXPECT_THAT(*first.header("content-security-policy"), StartsWith("default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-"));
  EXPECT_NE(*first.header("content-security-policy"), *second.header("content-security-policy"));

  const auto head = http_request(served.port(), "/index.html", "", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), std::to_string(index.body.size()));
}

TEST(BridgeAssets, RefusesForeignHostsAndOtherMethods) {
  ServedApp served(test_builder());
  const std::string own = "127.0.0.1:" + std::to_string(served.port());
  struct Case {
    std::string target, host, method;
    int status;
  };
  const Case cases[] = {
      {"/", "evil.example:" + std::to_string(served.port()), "GET", 421},
      {"/", "127.0.0.1:1", "GET", 421},
      {"/", "localhost:" + std::to_string(served.port()), "GET", 200},
      {"/", own, "POST", 405},
      {"/ipc?token=" + std::string(kRunToken), own, "GET", 426},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_request(served.port(), c.target, c.host, c.method).status, c.status) << c.host << " " << c.method;
  }
}

TEST(BridgeAssets, EveryAnswerKeepsOtherSitesOut) {
  ServedApp served(test_builder());
  const std::string port = std::to_string(served.port());
  struct Case {
    std::string target, host, method;
    int status;
  };
  const Case cases[] = {
      {"/", "", "GET", 200},
      {"/splashscreen.html", "localhost:" + port, "GET", 200},
      {"/favicon.svg", "", "GET", 200},
      {"/", "evil.example:" + port, "GET", 421},
      {"/", "", "POST", 405},
      {"/ipc", "", "GET", 426},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.host + " " + c.method);
    const auto answer = http_request(served.port(), c.target, c.host, c.method);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.header("referrer-policy"), "no-referrer");
    EXPECT_EQ(answer.header("x-frame-options"), "DENY");
    EXPECT_EQ(answer.header("cross-origin-resource-policy"), "same-origin");
    EXPECT_EQ(answer.header("x-content-type-options"), "nosniff");
    const auto policy = answer.header("content-security-policy");
    if (!policy) continue;
    const std::string host = c.host.empty() ? "127.0.0.1:" + port : c.host;
    EXPECT_THAT(*policy, HasSubstr("; img-src 'self' data: https:; connect-src 'self' ws://" + host + "/ipc; "));
    EXPECT_THAT(*policy, ::testing::EndsWith("; frame-ancestors 'none'; base-uri 'none'; form-action 'none'; object-src 'none';"));
  }
}

TEST(BridgeUpgrade, OnlyOurOwnPagesWithAKnownTokenGetIn) {
  ServedApp served(test_builder());
  const std::string port = std::to_string(served.port());
  struct Case {
    const char* name;
    Handshake handshake;
    bool accepted;
  };
  const Case cases[] = {
      {"run token", {kRunToken}, true},
      {"splash window token", {served.token_of("splashscreen")}, true},
      {"localhost origin and host", {kRunToken, "http://localhost:" + port, "localhost:" + port}, true},
      {"foreign origin", {kRunToken, "http://evil.example"}, false},
      {"origin on another port", {kRunToken, "http://127.0.0.1:1"}, false},
      {"https origin", {kRunToken, "https://127.0.0.1:" + port}, false},
      {"no origin", {kRunToken, "", "", "/ipc", false}, false},
      {"wrong host", {kRunToken, "", "evil.example:" + port}, false},
      {"no token", {kRunToken, "", "", "/ipc", true, false}, false},
      {"empty token", {""}, false},
      {"wrong token", {"run-token-for-test"}, false},
      {"token with extra", {std::string(kRunToken) + "x"}, false},
      {"other path", {kRunToken, "", "", "/socket"}, false},
  };
  for (const auto& c : cases) {
    int refused = 0;
    auto client = BridgeClient::connect(served.port(), c.handshake, &refused);
    EXPECT_EQ(client != nullptr, c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_GE(refused, 400) << c.name;
    }
  }
}

TEST(BridgeUpgrade, TheServerAssignsTheLabel) {
  ServedApp served(test_builder());
  auto main = served.page();
  auto splash = served.page(served.token_of("splashscreen"));
  ASSERT_TRUE(main && splash);
  EXPECT_EQ(main->call("who_am_i")["ok"], "main");
  EXPECT_EQ(splash->call("who_am_i")["ok"], "splashscreen");

  // A frame that names a window changes nothing.
  splash->send_text(R"({"id": 99, "cmd": "plugin:app|version", "label": "main", "window": "main", "args": {}})");
  auto answer = splash->receive();
  ASSERT_TRUE(answer);
  EXPECT_THAT((*answer)["err"].get<std::string>(), HasSubstr("not allowed on window \"splashscreen\""));
  EXPECT_EQ(main->call("plugin:app|version")["ok"], "0.7.4");
}

TEST(BridgeCalls, AnswersEveryCallOnce) {
  std::atomic<int> calls{0};
  ServedApp served(test_builder(&calls));
  auto page = served.page();
  ASSERT_TRUE(page);
  struct Case {
    const char* command;
    json args;
    json expected;
  };
  const Case cases[] = {
      {"echo", {{"b", 1}, {"a", "x"}}, {{"ok", {{"a", "x"}, {"b", 1}}}}},
      {"foo", json::object(), {{"err", "Command foo not found"}}},
      {"", json::object(), {{"err", "Command  not found"}}},
      {"throws", json::object(), {{"err", "handler broke"}}},
      {"dropped", json::object(), {{"err", "Command dropped ended without an answer"}}},
      {"plugin:nothing|here", json::object(), {{"err", "plugin:nothing|here not allowed: no permission grants it"}}},
  };
  for (const auto& c : cases) {
    json answer = page->call(c.command, c.args);
    answer.erase("id");
    EXPECT_EQ(answer, c.expected) << c.command;
  }

  page->send_text(R"({"id": "text-id", "args": {}})");
  auto missing_cmd = page->receive();
  ASSERT_TRUE(missing_cmd);
  EXPECT_EQ((*missing_cmd)["id"], "text-id");
  EXPECT_EQ((*missing_cmd)["err"], "a call needs a command name");

  // Frames that are no calls at all get no answer; the connection stays.
  page->send_text("not json");
  page->send_text("[1, 2]");
  EXPECT_EQ(page->call("echo", {{"still", true}})["ok"]["still"], true);
}

TEST(BridgeCalls, LargePayloadsRoundTrip) {
  ServedApp served(test_builder());
  auto page = served.page();
  ASSERT_TRUE(page);
  const std::string big(1024 * 1024, 'q');
  const json answer = page->call("echo", {{"blob", big}});
  ASSERT_TRUE(answer.contains("ok"));
  EXPECT_EQ(answer["ok"]["blob"].get<std::string>().size(), big.size());
}

TEST(BridgeCalls, AClientThatLeavesMidCallDisturbsNobody) {
  HeldCalls held;
  ServedApp served(test_builder(nullptr, &held));
  {
    auto leaving = served.page();
    ASSERT_TRUE(leaving);
    leaving->send_text(R"({"id": 1, "cmd": "held"})");
    held.next().send(json("late"));  // answered as its page goes away
  }
  auto staying = served.page();
  ASSERT_TRUE(staying);
  staying->send_text(R"({"id": 1, "cmd": "held"})");
  const shell::Reply open_call = held.next();
  EXPECT_EQ(staying->call("echo", {{"n", 2}})["ok"]["n"], 2);
  open_call.send(json("late"));
  auto late = staying->receive();
  ASSERT_TRUE(late);
  EXPECT_EQ(*late, (json{{"id", 1}, {"ok", "late"}}));
}

TEST(BridgeCalls, CallsOfOnePageDoNotWaitForEachOther) {
  HeldCalls held;
  ServedApp served(test_builder(nullptr, &held));
  auto page = served.page();
  ASSERT_TRUE(page);
  page->send_text(R"({"id": "slow", "cmd": "held"})");
  const shell::Reply slow = held.next();
  page->send_text(R"({"id": "fast", "cmd": "echo", "args": {}})");
  auto first = page->receive();
  slow.send(json("late"));
  auto second = page->receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)["id"], "fast");
  EXPECT_EQ((*second)["id"], "slow");
}

// Each frame is followed by a marker call on the same page: an answered frame's
// error comes before the marker's answer, an unanswered one leaves the
// marker's answer first. A second page keeps working throughout.
TEST(BridgeCalls, HostileFramesGetTheirErrorOrNothingAndHarmNoOtherPage) {
  ServedApp served(test_builder());
  auto bystander = served.page();
  ASSERT_TRUE(bystander);
  auto page = served.page();
  ASSERT_TRUE(page);
  for (const HostileFrame& c : hostile_frames()) {
    SCOPED_TRACE(c.name);
    page->send_text(c.frame);
    page->send_text(R"({"id": "marker", "cmd": "echo"})");
    if (c.answer) {
      const auto answer = page->receive();
      ASSERT_TRUE(answer);
      EXPECT_EQ(*answer, *c.answer);
    }
    const auto marker = page->receive();
    ASSERT_TRUE(marker);
    EXPECT_EQ((*marker)["id"], "marker");
    EXPECT_EQ(bystander->call("echo", {{"still", true}})["ok"]["still"], true);
  }

  // A frame over the 16 MiB limit ends its own connection only.
  page->send_text(oversized_frame());
  EXPECT_FALSE(page->receive());
  EXPECT_EQ(bystander->call("echo", {{"still", true}})["ok"]["still"], true);
}

TEST(BridgeCalls, ThousandsOfFramesSentWithoutWaitingAreEachAnsweredOnce) {
  ServedApp served(test_builder());
  auto page = served.page();
  ASSERT_TRUE(page);
  constexpr int kFrames = 3000;
  for (int id = 1; id <= kFrames; ++id) page->send_text(json{{"id", id}, {"cmd", "echo"}, {"args", {{"n", id}}}}.dump());
  std::vector<int> answered(kFrames + 1, 0);
  for (int i = 0; i < kFrames; ++i) {
    const auto answer = page->receive();
    ASSERT_TRUE(answer) << "after " << i << " answers";
    const int id = (*answer)["id"].get<int>();
    ASSERT_TRUE(id >= 1 && id <= kFrames);
    EXPECT_EQ((*answer)["ok"]["n"], id);
    ++answered[id];
  }
  EXPECT_EQ(std::count(answered.begin() + 1, answered.end(), 1), kFrames);
}

}  // namespace
}  // namespace quorvel::testing
