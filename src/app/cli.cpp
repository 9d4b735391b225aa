/*
 * Turns the command line into CliOptions, supplies the help text and checks a bridge token taken
 * from the environment. Nothing here prints or exits: problems travel back as failure texts for
 * the caller to show.
 */
#include "app/cli.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace quorvel::app {
namespace {

runtime::Result<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars skips no blanks and takes no plus sign, and it may stop early, so the end must be
  // compared: "80a" parses as 80 but stops at the "a" and is refused. Parsing into a wider
  // unsigned lets 65536 be seen and rejected instead of wrapping to 0 in the cast.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    return runtime::Result<std::uint16_t>::failure("--port takes a number from 0 to 65535, not \"" + std::string(text) + "\"");
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

runtime::Result<CliOptions> parse_cli(int argc, const char* const* argv) {
  CliOptions options;
  // Starts at 1 because argv[0] is the program's name. --help does not stop the loop, so a bad
  // option after it still fails the parse, and with a repeated --port the last one wins.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--serve") {
      options.serve = true;
    } else if (arg == "--port" || arg.rfind("--port=", 0) == 0) {
      std::string_view value;
      if (arg == "--port") {
        if (i + 1 >= argc) return runtime::Result<CliOptions>::failure("--port needs a number");
        // The increment consumes the value, so the loop does not read it as an option. "--port
        // --serve" therefore fails as a bad number.
        value = argv[++i];
      } else {
        // 7 is the length of "--port=": "--port=8080" leaves "8080", and a bare "--port=" leaves
        // an empty text that parse_port refuses.
        value = arg.substr(7);
      }
      auto port = parse_port(value);
      if (!port.ok()) return runtime::Result<CliOptions>::failure(port.error());
      options.port = *port;
    } else {
      return runtime::Result<CliOptions>::failure("unknown option \"" + std::string(arg) + "\"");
    }
  }
  return options;
}

std::string usage_text() {
  return "Usage: quorvel [--serve] [--port N]\n"
         "\n"
         "Quorvel V2 - AI Trading Agent. Opens its windows when a display is present;\n"
         "otherwise, or with --serve, it serves its pages on 127.0.0.1 and prints the\n"
         "address to open in a browser.\n"
         "\n"
         "Options:\n"
         "  --serve     no native windows: serve the pages and print their address\n"
         "  --port N    port of the loopback server (default 0: any free port)\n"
         "  --help      show this text\n"
         "\n"
         "Environment:\n"
         "  QUORVEL_DATA_DIR      data folder (default $XDG_DATA_HOME/Quorvel, else\n"
         "                        ~/.local/share/Quorvel)\n"
         "  QUORVEL_BRIDGE_TOKEN  token of this run's bridge, at least 32 characters\n"
         "                        (default: 32 random bytes, hex)\n";
}

runtime::Status check_bridge_token(const std::string& token) {
  // The empty test is needed because all_of is true for an empty range. Taking unsigned char
  // matters too, since isalnum is undefined for negative char values.
  const bool fits = !token.empty() && std::all_of(token.begin(), token.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
  });
  if (!fits) return runtime::Status::failure("QUORVEL_BRIDGE_TOKEN may hold only letters, digits, '-', '.', '_' and '~'");
  if (token.size() < kShortestBridgeToken) {
    return runtime::Status::failure("QUORVEL_BRIDGE_TOKEN is too short to be safe: it needs at least " +
                           std::to_string(kShortestBridgeToken) + " characters, it has " +
                           std::to_string(token.size()));
  }
  return {};
}

}  // namespace quorvel::app
