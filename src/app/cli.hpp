#pragma once

#include <cstdint>
#include <string>

#include "runtime/result.hpp"

namespace quorvel::app {

struct CliOptions {
  bool help = false;
  bool serve = false;
  std::uint16_t port = 0;
};

// --help, --serve, --port N (or --port=N); anything else is an error.
runtime::Result<CliOptions> parse_cli(int argc, const char* const* argv);

std::string usage_text();

// A bridge token from the environment must fit in a URL unchanged and be
// long enough that guessing it is hopeless.
inline constexpr std::size_t kShortestBridgeToken = 32;
runtime::Status check_bridge_token(const std::string& token);

}  // namespace quorvel::app
