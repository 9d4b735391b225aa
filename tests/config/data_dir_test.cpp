/*
 * Checks how the config folder is chosen from environment variables, created, and closed to other
 * users. The choice is tested alone through choose_config_dir with a made-up environment, so the
 * process's own variables stay untouched. determine_config_dir is then run on real folders below
 * the test data folder, where modes and log lines are compared. The last test covers
 * get_config_dir, which answers from the real environment.
 */
#include "config/data_dir.hpp"

#include <sys/stat.h>

#include <map>

#include <gmock/gmock.h>

#include "support/data_folder_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;
using testing::DataFolderTest;

// The lookup owns its copy of the variables, so it may outlive the caller's map. An unset name
// gives nullopt and a name set to "" gives an empty string, a difference the precedence cases rely
// on.
EnvLookup fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// stat follows symbolic links, so for a link this would be the mode of its target.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(ChooseConfigDir, Precedence) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // QUORVEL_DATA_DIR is taken as the folder itself, while the other two get "Quorvel" appended.
  // Paths are normalised, so "/data/./x/../q" becomes "/data/q". An empty variable counts as
  // unset, and a relative XDG_DATA_HOME is passed over in favour of HOME.
  const Case cases[] = {
      {{{"QUORVEL_DATA_DIR", "/data/q"}, {"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/data/q"},
      {{{"QUORVEL_DATA_DIR", "/data/q/"}}, "/data/q"},
      {{{"QUORVEL_DATA_DIR", "/data/./x/../q"}}, "/data/q"},
      {{{"QUORVEL_DATA_DIR", ""}, {"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/Quorvel"},
      {{{"XDG_DATA_HOME", "relative/xdg"}, {"HOME", "/home/u"}}, "/home/u/.local/share/Quorvel"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/Quorvel"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/Quorvel"},
  };
  for (const auto& c : cases) {
    auto dir = choose_config_dir(fake_env(c.env));
    ASSERT_TRUE(dir.ok()) << c.expected;
    EXPECT_EQ(dir->string(), c.expected);
  }
}

TEST(ChooseConfigDir, RelativeDataDirIsMadeAbsolute) {
  auto dir = choose_config_dir(fake_env({{"QUORVEL_DATA_DIR", "rel/q"}}));
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, fs::current_path() / "rel" / "q");
}

class DetermineConfigDir : public DataFolderTest {};

TEST_F(DetermineConfigDir, CreatesAMissingFolderPrivately) {
  // Two parent levels are missing as well, so creating only the last folder would fail.
  const fs::path target = dir() / "made" / "deeper" / "Quorvel";
  quorvel::testing::LogCapture logs;
  auto made = determine_config_dir(fake_env({{"QUORVEL_DATA_DIR", target.string()}}));
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, target);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(mode_of(target), 0700u);
  EXPECT_TRUE(logs.contains("INFO  quorvel_v2_lib::modules::config] 🔧 [CONFIG] Detected config directory: " + target.string()));
  EXPECT_TRUE(logs.contains("INFO  quorvel_v2_lib::modules::config] ✅ [CONFIG] Created config directory: " + target.string()));
  fs::remove_all(dir() / "made");
}

TEST_F(DetermineConfigDir, ALooseFolderAndItsFilesBecomeTheOwnersAlone) {
  const fs::path folder = dir() / "loose";
  struct Entry {
    const char* name;
    bool is_folder;
    unsigned given, expected;
  };
  // The empty name stands for the folder itself. Parents come before their contents because the
  // entries are created in this order. Seven rows differ between given and expected; quorvel.log
  // and own are already closed, which gives the 7 in the log line below.
  const Entry entries[] = {
      {"", true, 0755, 0700},
      {"quorvel.db", false, 0644, 0600},
      {"quorvel.db-wal", false, 0644, 0600},
      {"quorvel.db-shm", false, 0664, 0600},
      {"settings.conf", false, 0604, 0600},
      {"quorvel.log", false, 0600, 0600},
      {"backups", true, 0750, 0700},
      {"backups/old.db", false, 0640, 0600},
      {"own", true, 0700, 0700},
  };
  for (const auto& e : entries) {
    const fs::path path = folder / e.name;
    if (e.is_folder) fs::create_directories(path);
    else std::ofstream(path) << "x";
  }
  // Modes are set explicitly after creation because the umask affects what creation gives.
  for (const auto& e : entries) fs::permissions(folder / e.name, static_cast<fs::perms>(e.given));
  const fs::path outside = dir() / "outside";
  std::ofstream(outside) << "x";
  fs::permissions(outside, static_cast<fs::perms>(0644));
  // The link leads out of the folder. Its target must keep 0644, so tightening may not follow
  // links.
  fs::create_symlink(outside, folder / "link");

  quorvel::testing::LogCapture logs;
  ASSERT_TRUE(determine_config_dir(fake_env({{"QUORVEL_DATA_DIR", folder.string()}})).ok());
  for (const auto& e : entries) EXPECT_EQ(mode_of(folder / e.name), e.expected) << e.name;
  EXPECT_EQ(mode_of(outside), 0644u);
  EXPECT_EQ(logs.count("🔒 [CONFIG] Others could read 7 entries of the config directory; they are now the owner's alone"), 1u);

  // Clearing drops the first run's lines, so a lock message found now could come only from the
  // second run, which has nothing left to tighten.
  logs.clear();
  ASSERT_TRUE(determine_config_dir(fake_env({{"QUORVEL_DATA_DIR", folder.string()}})).ok());
  EXPECT_FALSE(logs.contains("🔒"));
  fs::remove_all(folder);
  fs::remove(outside);
}

TEST_F(DetermineConfigDir, ExistingPathIsLeftAsItIs) {
  // Even a regular file is accepted as the result; no folder is created over it.
  const fs::path file = dir() / "a_file";
  write("a_file", "x");
  quorvel::testing::LogCapture logs;
  auto found = determine_config_dir(fake_env({{"QUORVEL_DATA_DIR", file.string()}}));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, file);
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_FALSE(logs.contains("Created config directory"));
  fs::remove(file);
}

TEST_F(DetermineConfigDir, FolderThatCannotBeCreatedIsAnError) {
  write("a_file", "x");
  // A path below a regular file cannot be created, whatever rights the user has.
  const fs::path below_file = dir() / "a_file" / "Quorvel";
  quorvel::testing::LogCapture logs;
  auto failed = determine_config_dir(fake_env({{"QUORVEL_DATA_DIR", below_file.string()}}));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to create config directory: Not a directory");
  EXPECT_TRUE(logs.contains("ERROR quorvel_v2_lib::modules::config] ❌ [CONFIG] Failed to create config directory " +
                            below_file.string() + ": Not a directory"));
  fs::remove(dir() / "a_file");
}

TEST(GetConfigDir, IsTheTestDataFolderEveryTime) {
  // The test program must have set this variable beforehand, since a path cannot be built from a
  // null pointer.
  const fs::path expected = std::getenv("QUORVEL_DATA_DIR");
  auto first = get_config_dir();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, expected);
  // Capture starts after the first call, so only the repeated call has to be silent.
  quorvel::testing::LogCapture logs;
  auto again = get_config_dir();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, expected);
  EXPECT_FALSE(logs.contains("[CONFIG]"));
}

}  // namespace
}  // namespace quorvel::config
