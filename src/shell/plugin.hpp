#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/answer.hpp"
#include "shell/app_handle.hpp"

namespace quorvel::shell {

// The page connection a call came from. The server assigns the label from the
// page's token; nothing in the call can change it.
struct PageRef {
  std::uint64_t id = 0;
  std::string label;
  bool local = false;
};

struct PluginCall {
  std::string_view command;  // "plugin:opener|open_url"
  const nlohmann::json& args;
  const PageRef& page;
  AppHandle app;
};

// "open_url" of "plugin:opener|open_url", as argument errors name it.
inline std::string_view plugin_command_name(std::string_view command) {
  return command.substr(command.find('|') + 1);
}

// Plugin commands are short and answer on the spot.
using PluginCommand = std::function<Answer(const PluginCall& call)>;

// A shell plugin: its name and the commands pages reach as
// "plugin:<name>|<command>" once the permission check lets them through.
struct Plugin {
  std::string name;
  std::map<std::string, PluginCommand, std::less<>> commands;
};

}  // namespace quorvel::shell
