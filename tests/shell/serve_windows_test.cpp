#include "shell/serve_windows.hpp"

#include <future>

#include <gmock/gmock.h>

#include "shell/system_plugins.hpp"
#include "support/eventually.hpp"
#include "support/served_app.hpp"

namespace quorvel::testing {
namespace {

using nlohmann::json;

struct Recorded {
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return events;
  }
};

shell::Builder recording_builder(Recorded& recorded) {
  shell::Builder builder;
  builder.on_window_event([&recorded](const shell::Window& window, shell::WindowEvent event) {
    recorded.add(window.label() + (event == shell::WindowEvent::CloseRequested ? " close-requested" : " destroyed"));
  });
  builder.setup([&recorded](shell::AppHandle& app) {
    recorded.add(std::string("setup with ") + (app.get_window("main") && app.get_window("splashscreen") ? "both windows" : "missing windows"));
    return runtime::Status{};
  });
  return builder;
}

TEST(ServeWindows, OperationsBecomeControlMessagesToThePagesOfTheLabel) {
  Recorded recorded;
  ServedApp served(recording_builder(recorded));
  auto main = served.page();
  auto splash = served.page(served.token_of("splashscreen"));
  ASSERT_TRUE(main && splash);
  auto app = served.app->handle();

  auto main_window = app.get_window("main");
  ASSERT_TRUE(main_window);
  ASSERT_TRUE(main_window->show().ok());
  ASSERT_TRUE(main_window->maximize().ok());
  ASSERT_TRUE(main_window->unminimize().ok());
  ASSERT_TRUE(main_window->focus().ok());
  for (const char* op : {"show", "maximize", "unminimize", "focus"}) {
    EXPECT_EQ(main->receive(), (json{{"window", "main"}, {"op", op}}));
  }

  ASSERT_TRUE(app.get_window("splashscreen")->close().ok());
  EXPECT_EQ(splash->receive(), (json{{"window", "splashscreen"}, {"op", "close"}}));
  EXPECT_TRUE(quorvel::testing::eventually([&] { return !app.get_window("splashscreen"); }));
  EXPECT_FALSE(app.get_window("unknown"));
  EXPECT_THAT(recorded.all(), ::testing::ElementsAre("setup with both windows", "splashscreen close-requested",
                                                     "splashscreen destroyed"));
}

TEST(ServeWindows, OperationsSucceedWithNoPageOpen) {
  ServedApp served{shell::Builder()};
  auto main = served.app->handle().get_window("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->show().ok());
  EXPECT_TRUE(main->maximize().ok());
}

TEST(ServeWindows, ClosingMainEndsTheLoop) {
  Recorded recorded;
  auto built = recording_builder(recorded).build(shell::generate_context(),
                                                 shell::RunOptions{shell::WindowMode::Serve, 0, kRunToken});
  ASSERT_TRUE(built.ok()) << built.error();
  auto app = std::move(built).value();
  auto window = app->handle().get_window("main");
  ASSERT_TRUE(window);
  auto ran = std::async(std::launch::async, [&] { return app->run(); });
  ASSERT_TRUE(window->close().ok());
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(ran.get().ok());
  EXPECT_THAT(recorded.all(), ::testing::ElementsAre("setup with both windows", "main close-requested", "main destroyed"));
  EXPECT_FALSE(window->show().ok());
}

TEST(ServeWindows, AFailingSetupEndsTheRunWithItsError) {
  shell::Builder builder;
  int calls = 0;
  builder.setup([&calls](shell::AppHandle&) {
    ++calls;
    return runtime::Status::failure("no way");
  });
  auto app = builder.build(shell::generate_context(), shell::RunOptions{shell::WindowMode::Serve, 0, kRunToken});
  ASSERT_TRUE(app.ok());
  const runtime::Status ran = app.value()->run();
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error(), "no way");
  EXPECT_EQ(calls, 1);
}

struct Optimizer {
  int runs = 0;
};
struct NeverManaged {};

TEST(Builder, KeepsPluginsInOrderAndStateByType) {
  shell::Builder builder;
  auto optimizer = std::make_shared<Optimizer>();
  builder.plugin(shell::opener_plugin({}))
      .plugin(shell::clipboard_manager_plugin())
      .plugin(shell::shell_plugin())
      .plugin(shell::notification_plugin())
      .manage(optimizer);
  std::vector<std::string> names;
  for (const auto& p : builder.plugins()) names.push_back(p.name);
  EXPECT_THAT(names, ::testing::ElementsAre("opener", "clipboard-manager", "shell", "notification"));

  ServedApp served(std::move(builder));
  auto app = served.app->handle();
  EXPECT_EQ(&app.state<Optimizer>(), optimizer.get());
  EXPECT_EQ(app.try_state<NeverManaged>(), nullptr);
  EXPECT_THROW(app.state<NeverManaged>(), std::logic_error);
}

TEST(Builder, ServesOnTheRequestedPortAndRefusesATakenOne) {
  ServedApp first{shell::Builder()};
  auto second = shell::Builder().build(shell::generate_context(),
                                       shell::RunOptions{shell::WindowMode::Serve, first.port(), kRunToken});
  ASSERT_FALSE(second.ok());
  EXPECT_THAT(second.error(), ::testing::HasSubstr("Failed to listen on 127.0.0.1:" + std::to_string(first.port())));
  EXPECT_EQ(first.app->serve_url(), first.app->origin() + "/?token=" + kRunToken);
  EXPECT_THAT(first.app->page_url("splashscreen"), ::testing::StartsWith(first.app->origin() + "/splashscreen.html?token="));
}

}  // namespace
}  // namespace quorvel::testing
