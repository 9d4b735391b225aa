#include <optional>
#include <string>

#include "shell/command_args.hpp"
#include "shell/core.hpp"

namespace quorvel::shell {
namespace {

// Version of this shell layer, reported by the app plugin.
constexpr std::string_view kShellVersion = "1.0.0";

// An event target: none for every window, else one label. Accepts a label as
// text or an object {"kind": ..., "label": ...}.
runtime::Result<std::optional<std::string>> read_target(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  if (value.is_string()) return std::optional<std::string>(value.get<std::string>());
  if (value.is_object()) {
    auto label = value.find("label");
    if (label != value.end() && label->is_string()) return std::optional<std::string>(label->get<std::string>());
    auto kind = value.find("kind");
    if (kind != value.end() && *kind == "Any") return std::optional<std::string>{};
  }
  return runtime::Result<std::optional<std::string>>::failure("invalid type: " + describe_json_value(value) +
                                                     ", expected an event target");
}

runtime::Result<std::optional<std::string>> target_arg(const Args& args, std::string_view key) {
  auto target = args.optional_with<std::optional<std::string>>(key, read_target);
  if (!target.ok()) return runtime::Result<std::optional<std::string>>::failure(target.error());
  return target.value().value_or(std::nullopt);
}

}  // namespace

Plugin app_plugin() {
  Plugin plugin{"app", {}};
  plugin.commands["name"] = [](const PluginCall& call) -> Answer { return nlohmann::json(call.app.context().product_name); };
  plugin.commands["version"] = [](const PluginCall& call) -> Answer { return nlohmann::json(call.app.context().version.to_string()); };
  plugin.commands["identifier"] = [](const PluginCall& call) -> Answer { return nlohmann::json(call.app.context().identifier); };
  plugin.commands["shell_version"] = [](const PluginCall&) -> Answer { return nlohmann::json(kShellVersion); };
  return plugin;
}

Plugin event_plugin(EventHub& hub) {
  Plugin plugin{"event", {}};
  plugin.commands["listen"] = [&hub](const PluginCall& call) -> Answer {
    const Args args(plugin_command_name(call.command), call.args);
    auto event = args.required<std::string>("event");
    if (!event.ok()) return runtime::Error{event.error()};
    if (auto valid = check_event_name(*event); !valid.ok()) return runtime::Error{valid.error()};
    auto target = target_arg(args, "target");
    if (!target.ok()) return runtime::Error{target.error()};
    return nlohmann::json(hub.listen_page(call.page.id, std::move(*event), std::move(*target)));
  };
  plugin.commands["unlisten"] = [&hub](const PluginCall& call) -> Answer {
    const Args args(plugin_command_name(call.command), call.args);
    auto id = args.required<std::uint64_t>("eventId");
    if (!id.ok()) return runtime::Error{id.error()};
    hub.unlisten_page(call.page.id, *id);
    return nlohmann::json(nullptr);
  };
  plugin.commands["emit"] = [&hub](const PluginCall& call) -> Answer {
    const Args args(plugin_command_name(call.command), call.args);
    auto event = args.required<std::string>("event");
    if (!event.ok()) return runtime::Error{event.error()};
    auto payload = args.optional<nlohmann::json>("payload");
    if (!payload.ok()) return runtime::Error{payload.error()};
    auto sent = hub.emit_from_page(*event, payload->value_or(nullptr).dump(), std::nullopt);
    if (!sent.ok()) return runtime::Error{sent.error()};
    return nlohmann::json(nullptr);
  };
  plugin.commands["emit_to"] = [&hub](const PluginCall& call) -> Answer {
    const Args args(plugin_command_name(call.command), call.args);
    auto event = args.required<std::string>("event");
    if (!event.ok()) return runtime::Error{event.error()};
    auto target = target_arg(args, "target");
    if (!target.ok()) return runtime::Error{target.error()};
    auto payload = args.optional<nlohmann::json>("payload");
    if (!payload.ok()) return runtime::Error{payload.error()};
    auto sent = hub.emit_from_page(*event, payload->value_or(nullptr).dump(), *target);
    if (!sent.ok()) return runtime::Error{sent.error()};
    return nlohmann::json(nullptr);
  };
  return plugin;
}

}  // namespace quorvel::shell
