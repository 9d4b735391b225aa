#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/closed_stream.hpp"
#include "support/quorvel_process.hpp"

namespace quorvel::testing {

// The binary in serve mode on a data folder of its own (the price stream
// closed), and a page connected with the run's token; `page` is null, with
// a failure recorded, when it did not serve.
struct ServedBinary {
  ServedBinary(const std::filesystem::path& data_dir, const std::string& token)
      : process({"--serve", "--port", "0"},
                {"QUORVEL_DATA_DIR=" + data_dir.string(), "HOME=" + data_dir.string(),
                 std::string("PATH=") + std::getenv("PATH"), "ASAN_OPTIONS=detect_leaks=0",
                 "QUORVEL_BRIDGE_TOKEN=" + token, std::string("SOL_USDT_STREAM_URL=") + kClosedStreamUrl}) {
    const auto line = process.first_line();
    const std::string prefix = "Quorvel UI: http://127.0.0.1:";
    if (!line || line->rfind(prefix, 0) != 0) {
      ADD_FAILURE() << line.value_or("no line") << "\n" << process.err();
      return;
    }
    page = BridgeClient::connect(static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size()))), Handshake{token});
  }

  QuorvelProcess process;
  std::unique_ptr<BridgeClient> page;
};

}  // namespace quorvel::testing
