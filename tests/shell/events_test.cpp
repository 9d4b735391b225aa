#include "shell/event_hub.hpp"

#include <gmock/gmock.h>

#include "support/served_app.hpp"

namespace quorvel::testing {
namespace {

using nlohmann::json;

TEST(EventNames, OnlyTheAllowedCharacters) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"trade-closed", true}, {"trade_state_changed", true}, {"a/b:c", true}, {"Event9", true},
      {"", false},            {"trade closed", false},       {"trade.closed", false}, {"événement", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::check_event_name(c.name).ok(), c.valid) << c.name;
}

TEST(Events, ReachEveryPageWithTheirTextUnchanged) {
  ServedApp served{shell::Builder()};
  auto main = served.page();
  auto splash = served.page(served.token_of("splashscreen"));
  ASSERT_TRUE(main && splash);
  // One round trip each: the server has taken the pages in.
  main->call("ping");
  splash->call("ping");

  auto app = served.app->handle();
  ASSERT_TRUE(app.emit("trade-closed", shell::JsonText{R"({"zeta":1,"alpha":{"b":2,"a":1}})"}).ok());
  for (auto* page : {main.get(), splash.get()}) {
    EXPECT_EQ(page->receive_text(), R"({"event":"trade-closed","payload":{"zeta":1,"alpha":{"b":2,"a":1}}})");
  }
  ASSERT_TRUE(app.emit("trade-closed", json{{"b", 1}, {"a", nullptr}}).ok());
  EXPECT_EQ(main->receive_text(), R"({"event":"trade-closed","payload":{"a":null,"b":1}})");
}

TEST(Events, EmitToReachesOneWindowAndTheSubscriptionsAimedAtIt) {
  ServedApp served{shell::Builder()};
  auto main = served.page();
  auto main_for_splash = served.page();
  auto splash = served.page(served.token_of("splashscreen"));
  ASSERT_TRUE(main && main_for_splash && splash);
  main->call("ping");
  splash->call("ping");
  const json id = main_for_splash->call(
      "plugin:event|listen", {{"event", "progress"}, {"target", {{"kind", "AnyLabel"}, {"label", "splashscreen"}}}, {"handler", 3}})["ok"];
  ASSERT_TRUE(id.is_number_unsigned());

  ASSERT_TRUE(served.app->handle().emit_to("splashscreen", "progress", json(50)).ok());
  EXPECT_EQ(splash->receive(), (json{{"event", "progress"}, {"payload", 50}}));
  EXPECT_EQ(main_for_splash->receive(), (json{{"event", "progress"}, {"payload", 50}}));
  EXPECT_TRUE(main->call("plugin:app|name").contains("ok"));
  EXPECT_TRUE(main->take_other_frames().empty());

  ASSERT_TRUE(served.app->handle().emit_to("main", "progress", json(60)).ok());
  EXPECT_EQ(main->receive(), (json{{"event", "progress"}, {"payload", 60}}));
  EXPECT_EQ(main_for_splash->receive(), (json{{"event", "progress"}, {"payload", 60}}));

  EXPECT_EQ(main_for_splash->call("plugin:event|unlisten", {{"event", "progress"}, {"eventId", id}})["ok"], nullptr);
  ASSERT_TRUE(served.app->handle().emit_to("splashscreen", "progress", json(70)).ok());
  EXPECT_EQ(splash->receive(), (json{{"event", "progress"}, {"payload", 70}}));
  EXPECT_TRUE(main_for_splash->call("plugin:app|name").contains("ok"));
  EXPECT_TRUE(main_for_splash->take_other_frames().empty());
}

TEST(Events, BackEndListenersHearEveryBackEndEmissionAndNoPagesOne) {
  ServedApp served{shell::Builder()};
  auto app = served.app->handle();
  std::vector<std::string> heard;
  std::mutex mutex;
  const auto first = app.listen("individual-token-update", [&](const std::string& payload) {
    std::lock_guard lock(mutex);
    heard.push_back("first " + payload);
  });
  app.listen("individual-token-update", [](const std::string&) { throw std::runtime_error("listener broke"); });
  app.listen("individual-token-update", [&](const std::string& payload) {
    std::lock_guard lock(mutex);
    heard.push_back("last " + payload);
  });

  ASSERT_TRUE(app.emit("individual-token-update", shell::JsonText{R"({"mint":"M","b":1})"}).ok());
  auto page = served.page();
  auto other = served.page(served.token_of("splashscreen"));
  ASSERT_TRUE(page && other);
  other->call("ping");
  struct Case {
    const char* command;
    json args;
  };
  const Case from_page[] = {
      {"plugin:event|emit", {{"event", "individual-token-update"}, {"payload", {{"mint", "P"}, {"price", 1e9}}}}},
      {"plugin:event|emit_to",
       {{"event", "individual-token-update"}, {"target", "splashscreen"}, {"payload", {{"mint", "T"}}}}},
  };
  for (const auto& c : from_page) {
    EXPECT_TRUE(page->call(c.command, c.args).contains("ok")) << c.command;
    const auto reached = other->receive();
    ASSERT_TRUE(reached) << c.command;
    EXPECT_EQ((*reached)["payload"], c.args["payload"]) << c.command;
  }
  app.unlisten(first);
  ASSERT_TRUE(app.emit_to("main", "individual-token-update", json(3)).ok());

  std::lock_guard lock(mutex);
  EXPECT_THAT(heard, ::testing::ElementsAre(R"(first {"mint":"M","b":1})", R"(last {"mint":"M","b":1})", "last 3"));
}

TEST(Events, BadNamesAreRefused) {
  ServedApp served{shell::Builder()};
  EXPECT_FALSE(served.app->handle().emit("bad name", json(1)).ok());
  auto page = served.page();
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->call("plugin:event|listen", {{"event", "bad name"}}).contains("err"));
  EXPECT_TRUE(page->call("plugin:event|emit", {{"event", "bad.name"}}).contains("err"));
  EXPECT_EQ(page->call("plugin:event|listen", json::object())["err"],
            "invalid args `event` for command `listen`: command listen missing required key event");
}

}  // namespace
}  // namespace quorvel::testing
