#include "shell/system_plugins.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include "shell/process_launcher.hpp"
#include "support/fake_opener.hpp"
#include "support/served_app.hpp"

namespace quorvel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

shell::Builder with_system_plugins() {
  shell::Builder builder;
  builder.plugin(shell::opener_plugin(std::getenv("QUORVEL_DATA_DIR")))
      .plugin(shell::clipboard_manager_plugin())
      .plugin(shell::shell_plugin())
      .plugin(shell::notification_plugin());
  return builder;
}

TEST_F(FakeOpener, OnlyCheckedAddressesReachTheOpenerAsOneArgument) {
  ServedApp served(with_system_plugins());
  // The pages stand for the desktop's own windows here.
  shell::set_pages_in_own_windows(true);
  auto page = served.page();
  ASSERT_TRUE(page);

  struct Case {
    const char* command;
    json args;
    bool opens;
  };
  const Case cases[] = {
      {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, false},
      {"plugin:opener|open_url", {{"url", "javascript:alert(1)"}}, false},
      {"plugin:opener|open_url", {{"url", "mailto:team@example.org"}}, false},
      {"plugin:opener|open_url", {{"url", "https://example.org"}, {"with", "firefox"}}, false},
      {"plugin:opener|open_url", {{"url", "https://exa mple.org"}}, false},
      {"plugin:opener|open_url", json::object(), false},
      {"plugin:shell|open", {{"path", "/etc/passwd"}}, false},
      {"plugin:shell|open", {{"path", "etc/passwd"}}, false},
      {"plugin:shell|open", {{"path", "file:///etc/passwd"}}, false},
      {"plugin:opener|reveal_item_in_dir", {{"path", "/etc/passwd"}}, false},
      {"plugin:opener|open_url", {{"url", "https://example.org"}, {"with", nullptr}}, true},
      {"plugin:shell|open", {{"path", "https://example.org/?q=$(id);x y"}}, false},
      {"plugin:shell|open", {{"path", "https://example.org/?q=$(id);x"}}, true},
  };
  std::vector<std::string> opened;
  for (const auto& c : cases) {
    const json answer = page->call(c.command, c.args);
    EXPECT_EQ(answer.contains("ok"), c.opens) << c.command << " " << c.args.dump() << " -> " << answer.dump();
    if (c.opens) opened.push_back(c.args.contains("url") ? c.args["url"] : c.args["path"]);
  }

  std::vector<std::string> arguments;
  for (const auto& run : calls(opened.size())) {
    ASSERT_GE(run.size(), 2u);
    EXPECT_EQ(run[0], "argc=1");
    arguments.push_back(run[1].substr(4));
    for (const auto& line : run) {
      EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("secret"))) << "leaked into the child: " << line;
    }
    EXPECT_THAT(run, ::testing::Contains(::testing::StartsWith("env=PATH=")));
  }
  EXPECT_THAT(arguments, ::testing::UnorderedElementsAreArray(opened));
}

TEST_F(FakeOpener, PagesReachNoClipboardOrNotificationCommands) {
  ServedApp served(with_system_plugins());
  auto page = served.page();
  ASSERT_TRUE(page);
  for (const char* command : {"plugin:clipboard-manager|write_text", "plugin:clipboard-manager|read_text",
                              "plugin:notification|notify", "plugin:notification|is_permission_granted",
                              "plugin:shell|execute", "plugin:window|set_title"}) {
    EXPECT_THAT(page->call(command, {{"text", "x"}})["err"].get<std::string>(), ::testing::HasSubstr("not allowed"))
        << command;
  }
}

TEST_F(FakeOpener, TheSplashWindowMayCallNoPluginAtAll) {
  ServedApp served(with_system_plugins());
  auto splash = served.page(served.token_of("splashscreen"));
  ASSERT_TRUE(splash);
  for (const char* command : {"plugin:app|version", "plugin:app|name", "plugin:event|listen", "plugin:opener|open_url"}) {
    EXPECT_THAT(splash->call(command, {{"event", "x"}, {"url", "https://example.org"}})["err"].get<std::string>(),
                ::testing::HasSubstr("not allowed on window \"splashscreen\""))
        << command;
  }
  // A run the main window asks for afterwards marks when any refused one
  // would have shown up too.
  shell::set_pages_in_own_windows(true);
  auto page = served.page();
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->call("plugin:opener|open_url", {{"url", "https://example.org/marker"}}).contains("ok"));
  const auto runs = calls(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(runs[0], ::testing::Contains("arg=https://example.org/marker"));
}

TEST_F(FakeOpener, ABrowserPageStartsNothingOnTheServingMachine) {
  ServedApp served(with_system_plugins());
  EXPECT_FALSE(shell::pages_in_own_windows());
  auto page = served.page();
  ASSERT_TRUE(page);
  const std::string folder = std::getenv("QUORVEL_DATA_DIR");
  const std::pair<const char*, json> calls_of_page[] = {
      {"plugin:opener|open_url", {{"url", "https://example.org/"}}},
      {"plugin:shell|open", {{"path", "https://example.org/"}}},
      {"plugin:opener|reveal_item_in_dir", {{"path", folder + "/quorvel.log"}}},
  };
  for (const auto& [command, args] : calls_of_page) {
    EXPECT_EQ(page->call(command, args)["err"], shell::kNotOpenedForBrowser) << command;
  }
  shell::set_pages_in_own_windows(true);
  ASSERT_TRUE(page->call("plugin:opener|open_url", {{"url", "https://example.org/marker"}}).contains("ok"));
  const auto runs = calls(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(runs[0], ::testing::Contains("arg=https://example.org/marker"));
}

TEST(ProcessLauncher, AMissingProgramIsAnError) {
  const auto started = shell::spawn_detached("quorvel-no-such-program", {"x"});
  ASSERT_FALSE(started.ok());
  EXPECT_THAT(started.error(), ::testing::HasSubstr("quorvel-no-such-program"));
}

}  // namespace
}  // namespace quorvel::testing
