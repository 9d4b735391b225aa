#pragma once

// Runs a Node script of an independent implementation over input that our
// side wrote, for the cross-check tests and benchmarks. Header-only, so that
// benchmarks share it without the test support library.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "runtime/result.hpp"

extern char** environ;

namespace quorvel::support {

// Writes `input` under `work_dir`, runs `node SCRIPT INPUT OUTPUT` (argument
// vector, no shell) and answers what the script wrote. `packages` are the
// npm packages the script needs beside it in node_modules.
inline runtime::Result<nlohmann::json> run_node_script(const std::filesystem::path& script,
                                              const std::vector<std::string>& packages,
                                              const nlohmann::json& input, const std::filesystem::path& work_dir) {
  const std::string stem = script.stem().string();
  const std::filesystem::path in_path = work_dir / (stem + "-input.json");
  const std::filesystem::path out_path = work_dir / (stem + "-output.json");
  std::filesystem::remove(out_path);
  {
    std::ofstream in(in_path);
    in << input.dump();
    if (!in) return runtime::Result<nlohmann::json>::failure("cannot write " + in_path.string());
  }
  for (const std::string& package : packages) {
    if (!std::filesystem::exists(script.parent_path() / "node_modules" / package)) {
      return runtime::Result<nlohmann::json>::failure(package + " is not installed: run scripts/deps.sh");
    }
  }
  const std::string script_arg = script.string();
  const std::string in_arg = in_path.string();
  const std::string out_arg = out_path.string();
  std::vector<char*> argv{const_cast<char*>("node"), const_cast<char*>(script_arg.c_str()),
                          const_cast<char*>(in_arg.c_str()), const_cast<char*>(out_arg.c_str()), nullptr};
  pid_t pid = 0;
  if (int rc = ::posix_spawnp(&pid, "node", nullptr, nullptr, argv.data(), environ); rc != 0) {
    return runtime::Result<nlohmann::json>::failure(fmt::format("cannot start node: {}", std::strerror(rc)));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return runtime::Result<nlohmann::json>::failure("waitpid failed");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return runtime::Result<nlohmann::json>::failure(fmt::format("node exited with status {}", status));
  }
  std::ifstream out(out_path);
  const std::string text{std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>()};
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return runtime::Result<nlohmann::json>::failure("node wrote no JSON");
  return parsed;
}

}  // namespace quorvel::support
