/*
 * Walks one served binary through its first run: the page asks for the state before setup, saves
 * the setup, requests initialization twice and then tries commands that need the finished
 * application or must be refused. The order matters, since the same questions are expected to get
 * different answers before and after the setup. Once the process has stopped, its log and data
 * folder show that the build happened once.
 */
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "served_binary.hpp"

// A first run over the bridge: the wizard's setup builds the one application
// object, and the page's own init_app finds it built.
namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kToken = "f1257f1257f1257f1257f1257f1257f1257f1257f1257f1257f1257f1257f12";

// Counts matches that do not overlap, as the search resumes behind each one: "aa" occurs twice in
// "aaaa". `part` must not be empty, or the search would never advance.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(FirstRunBridge, TheSetupBuildsTheOneApplicationObject) {
  const fs::path data_dir = fs::path(std::getenv("QUORVEL_DATA_DIR")) / "first-run";
  fs::remove_all(data_dir);
  fs::create_directories(data_dir);
  std::string log;
  {
    // The block ends the binary's life before the folder is inspected and removed; `log` is
    // declared outside it to survive.
    ServedBinary served(data_dir, kToken, /*first_run=*/true);
    ASSERT_TRUE(served.page);
    BridgeClient& page = *served.page;
    EXPECT_EQ(page.call("check_setup_needed")["ok"], true);
    const json before = page.call("get_initialization_state");
    ASSERT_TRUE(before.contains("ok")) << before.dump();
    EXPECT_EQ(before["ok"]["phase"], 0);
    EXPECT_EQ(before["ok"]["showDialog"], true);

    EXPECT_EQ(page.call("setup_application", {{"config", {{"db_path", ""}}}})["ok"],
              "Application setup completed successfully");
    // Whichever of the setup's task and this call takes the build first,
    // the other finds it done.
    const json first = page.call("init_app");
    EXPECT_THAT(first["ok"].get<std::string>(),
                ::testing::AnyOf("Quorvel V2 initialized successfully", "Quorvel V2 already initialized"))
        << first.dump();
    // The call before this one has been answered, so the build is over and just one reply is
    // acceptable here.
    EXPECT_EQ(page.call("init_app")["ok"], "Quorvel V2 already initialized");
    EXPECT_EQ(page.call("check_setup_needed")["ok"], false);
    const json after = page.call("get_initialization_state");
    EXPECT_EQ(after["ok"]["message"], "Prêt") << after.dump();
    EXPECT_EQ(page.call("get_database_stats")["ok"], json::array({0, 0, 0}));
    EXPECT_THAT(page.call("open_url", {{"url", "file:///etc"}})["err"].get<std::string>(),
                ::testing::StartsWith("Failed to open URL: "));
    EXPECT_EQ(page.call("no_such_command")["err"], "Command no_such_command not found");

    page.close();
    served.process.signal(SIGTERM);
    EXPECT_EQ(served.process.wait_exit(), 0) << served.process.err();
    // Read after the exit, when the binary can add no more lines.
    std::ifstream in(data_dir / "quorvel.log");
    std::ostringstream text;
    text << in.rdbuf();
    log = text.str();
  }
  EXPECT_THAT(log, ::testing::HasSubstr("🆕 First run: the application is initialized once the setup is saved"));
  // The setup's task and both init_app calls could each have built the application; a single line
  // shows that only one did.
  EXPECT_EQ(count_of(log, "✅ [APP-INIT] Database pool stored globally"), 1u) << log;
  EXPECT_TRUE(fs::exists(data_dir / "quorvel.db"));
  fs::remove_all(data_dir);
}

}  // namespace
}  // namespace quorvel::testing
