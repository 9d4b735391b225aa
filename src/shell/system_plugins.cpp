#include "shell/system_plugins.hpp"

#include <system_error>

#include "shell/command_args.hpp"
#include "shell/permissions.hpp"
#include "shell/process_launcher.hpp"

namespace quorvel::shell {
namespace {

// Choosing the program that opens a target is not offered: only the system's
// own opener runs.
runtime::Status refuse_other_program(const Args& args) {
  auto with = args.optional<std::string>("with");
  if (!with.ok()) return runtime::Status::failure(with.error());
  if (with.value() && !with.value()->empty()) return runtime::Status::failure("Opening with a chosen program is not supported");
  return {};
}

Answer open_checked(const std::string& target) {
  if (auto external = check_external_url(target); !external.ok()) return runtime::Error{external.error()};
  if (auto opened = open_with_system(target); !opened.ok()) return runtime::Error{opened.error()};
  return nlohmann::json(nullptr);
}

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const auto item = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  const auto root = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  auto r = root.begin();
  auto i = item.begin();
  for (; r != root.end(); ++r, ++i) {
    if (i == item.end() || *r != *i) return false;
  }
  return true;
}

}  // namespace

Plugin opener_plugin(std::filesystem::path data_dir) {
  Plugin plugin{"opener", {}};
  plugin.commands["open_url"] = [](const PluginCall& call) -> Answer {
    const Args args(plugin_command_name(call.command), call.args);
    auto url = args.required<std::string>("url");
    if (!url.ok()) return runtime::Error{url.error()};
    if (auto other = refuse_other_program(args); !other.ok()) return runtime::Error{other.error()};
    if (auto scope = check_opener_scope(*url); !scope.ok()) return runtime::Error{scope.error()};
    return open_checked(*url);
  };
  plugin.commands["reveal_item_in_dir"] = [data_dir](const PluginCall& call) -> Answer {
    const Args args(plugin_command_name(call.command), call.args);
    auto path = args.required<std::string>("path");
    if (!path.ok()) return runtime::Error{path.error()};
    if (data_dir.empty() || !inside(*path, data_dir)) {
      return Answer::failure("Only items inside the data folder can be revealed");
    }
    if (auto opened = open_with_system(data_dir.string()); !opened.ok()) return runtime::Error{opened.error()};
    return nlohmann::json(nullptr);
  };
  return plugin;
}

Plugin clipboard_manager_plugin() { return Plugin{"clipboard-manager", {}}; }

Plugin shell_plugin() {
  Plugin plugin{"shell", {}};
  plugin.commands["open"] = [](const PluginCall& call) -> Answer {
    const Args args(plugin_command_name(call.command), call.args);
    auto target = args.required<std::string>("path");
    if (!target.ok()) return runtime::Error{target.error()};
    if (auto other = refuse_other_program(args); !other.ok()) return runtime::Error{other.error()};
    if (auto rule = check_shell_open_target(*target); !rule.ok()) return runtime::Error{rule.error()};
    return open_checked(*target);
  };
  return plugin;
}

Plugin notification_plugin() { return Plugin{"notification", {}}; }

}  // namespace quorvel::shell
