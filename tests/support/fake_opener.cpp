#include "support/fake_opener.hpp"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "shell/process_launcher.hpp"

namespace quorvel::testing {

namespace fs = std::filesystem;

void FakeOpener::SetUp() {
  std::string dir = (fs::temp_directory_path() / "quorvel-opener-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  dir_ = dir;
  fs::create_directories(dir_ / "calls");
  const fs::path script = dir_ / "xdg-open";
  std::ofstream(script) << "#!/bin/sh\n"
                           "out=\"$(dirname \"$0\")/calls/$$\"\n"
                           "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done; env | sed 's/^/env=/'; } "
                           "> \"$out.tmp\" && mv \"$out.tmp\" \"$out.call\"\n";
  fs::permissions(script, fs::perms::owner_all);
  saved_path_ = std::getenv("PATH");
  ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  ::setenv("HELIUS_RPC_URL", "https://rpc.example/?api-key=secret", 1);
  ::setenv("QUORVEL_BRIDGE_TOKEN", "secret-token", 1);
  shell::set_pages_in_own_windows(true);
}

void FakeOpener::TearDown() {
  ::setenv("PATH", saved_path_.c_str(), 1);
  ::unsetenv("HELIUS_RPC_URL");
  ::unsetenv("QUORVEL_BRIDGE_TOKEN");
  shell::set_pages_in_own_windows(true);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::vector<std::vector<std::string>> FakeOpener::calls(std::size_t count) const {
  std::vector<std::vector<std::string>> all;
  for (int i = 0; i < 2400; ++i) {
    all.clear();
    for (const auto& entry : fs::directory_iterator(dir_ / "calls")) {
      if (entry.path().extension() != ".call") continue;
      std::ifstream in(entry.path());
      all.emplace_back();
      for (std::string line; std::getline(in, line);) all.back().push_back(line);
    }
    if (all.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return all;
}

}  // namespace quorvel::testing
