#pragma once

// Runs crosscheck.js (technicalindicators under Node) over a price series.
// Header-only, so that the cross-check test and the indicator benchmark share
// it without a library of their own.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "indicators/indicator_set.hpp"
#include "runtime/result.hpp"

extern char** environ;

namespace quorvel::crosscheck {

// From the test environment, not __FILE__: ccache builds with paths relative
// to the checkout, which would resolve against the test's working folder.
inline std::filesystem::path script_dir() {
  const char* tests = std::getenv("QUORVEL_TEST_SOURCE_DIR");
  return std::filesystem::path(tests ? tests : "tests") / "indicators" / "crosscheck";
}

inline nlohmann::json params_json(const indicators::IndicatorParams& p) {
  return {{"macd_fast_period", p.macd_fast_period}, {"macd_slow_period", p.macd_slow_period},
          {"macd_signal_period", p.macd_signal_period}, {"rsi_period", p.rsi_period},
          {"obv_ma_period", p.obv_ma_period}, {"bollinger_period", p.bollinger_period},
          {"bollinger_width", p.bollinger_width}};
}

// Writes `input` under `work_dir`, runs `node crosscheck.js` on it (argument
// vector, no shell) and answers what the script wrote.
inline Result<nlohmann::json> run_node(const nlohmann::json& input, const std::filesystem::path& work_dir) {
  const std::filesystem::path in_path = work_dir / "crosscheck-input.json";
  const std::filesystem::path out_path = work_dir / "crosscheck-output.json";
  std::filesystem::remove(out_path);
  {
    std::ofstream in(in_path);
    in << input.dump();
    if (!in) return Result<nlohmann::json>::failure("cannot write " + in_path.string());
  }
  if (!std::filesystem::exists(script_dir() / "node_modules" / "technicalindicators")) {
    return Result<nlohmann::json>::failure("technicalindicators is not installed: run scripts/deps.sh");
  }
  const std::string script = (script_dir() / "crosscheck.js").string();
  const std::string in_arg = in_path.string();
  const std::string out_arg = out_path.string();
  std::vector<char*> argv{const_cast<char*>("node"), const_cast<char*>(script.c_str()),
                          const_cast<char*>(in_arg.c_str()), const_cast<char*>(out_arg.c_str()), nullptr};
  pid_t pid = 0;
  if (int rc = ::posix_spawnp(&pid, "node", nullptr, nullptr, argv.data(), environ); rc != 0) {
    return Result<nlohmann::json>::failure(fmt::format("cannot start node: {}", std::strerror(rc)));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Result<nlohmann::json>::failure("waitpid failed");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Result<nlohmann::json>::failure(fmt::format("node exited with status {}", status));
  }
  std::ifstream out(out_path);
  const std::string text{std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>()};
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return Result<nlohmann::json>::failure("node wrote no JSON");
  return parsed;
}

}  // namespace quorvel::crosscheck
