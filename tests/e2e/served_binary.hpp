#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/closed_stream.hpp"
#include "support/quorvel_process.hpp"

namespace quorvel::testing {

// Names the database in the folder's settings.conf unless it does already, as
// a finished first-run setup leaves it: without one the start-up leaves the
// build to the setup wizard.
inline bool mark_set_up(const std::filesystem::path& data_dir) {
  const std::filesystem::path settings = data_dir / "settings.conf";
  std::ifstream in(settings);
  std::ostringstream held;
  held << in.rdbuf();
  if (held.str().find("DATABASE_URL=") != std::string::npos) return true;
  std::ofstream(settings, std::ios::app) << "\nDATABASE_URL=sqlite:" << (data_dir / "quorvel.db").string() << "\n";
  return true;
}

// The binary in serve mode on a data folder of its own (the outside
// services closed), set up unless `first_run`, and a page connected with the run's
// token; `page` is null, with a failure recorded, when it did not serve.
struct ServedBinary {
  ServedBinary(const std::filesystem::path& data_dir, const std::string& token, bool first_run = false)
      : set_up(!first_run && mark_set_up(data_dir)),
        process({"--serve", "--port", "0"}, environment(data_dir, token)) {
    const auto line = process.first_line();
    const auto port = line ? served_port(*line) : std::nullopt;
    if (!port) {
      ADD_FAILURE() << line.value_or("no line") << "\n" << process.err();
      return;
    }
    page = BridgeClient::connect(*port, Handshake{token});
  }

  // Every outside service on a closed port.
  static std::vector<std::string> environment(const std::filesystem::path& data_dir, const std::string& token) {
    std::vector<std::string> env = {"QUORVEL_DATA_DIR=" + data_dir.string(), "HOME=" + data_dir.string(),
                                    std::string("PATH=") + std::getenv("PATH"), "ASAN_OPTIONS=detect_leaks=0",
                                    "QUORVEL_BRIDGE_TOKEN=" + token};
    for (std::string& closed : closed_service_environment()) env.push_back(std::move(closed));
    return env;
  }

  bool set_up;
  QuorvelProcess process;
  std::unique_ptr<BridgeClient> page;
};

}  // namespace quorvel::testing
