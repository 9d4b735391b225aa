#include "shell/permissions.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace quorvel::shell {
namespace {

constexpr std::string_view kGrantedWindow = "main";

std::string lower_scheme(std::string_view url) {
  std::string out(url);
  const std::size_t colon = out.find(':');
  if (colon == std::string::npos) return out;
  std::transform(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(colon), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

const std::vector<std::string_view>& granted_plugin_commands() {
  static const std::vector<std::string_view> kCommands = {
      "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|version",
      "plugin:app|shell_version",
      "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
      "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
      "plugin:image|size",
      "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
      "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
      "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
      "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp",
      "plugin:menu|set_as_window_menu", "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
      "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
      "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
      "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
      "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
      "plugin:resources|close",
      "plugin:shell|open",
      "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
      "plugin:tray|set_icon_as_template", "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click",
      "plugin:tray|set_temp_dir_path", "plugin:tray|set_title", "plugin:tray|set_tooltip", "plugin:tray|set_visible",
      "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
      "plugin:webview|webview_size",
      "plugin:window|available_monitors", "plugin:window|current_monitor", "plugin:window|cursor_position",
      "plugin:window|get_all_windows", "plugin:window|inner_position", "plugin:window|inner_size",
      "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top", "plugin:window|is_closable",
      "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
      "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
      "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable",
      "plugin:window|is_visible", "plugin:window|monitor_from_point", "plugin:window|outer_position",
      "plugin:window|outer_size", "plugin:window|primary_monitor", "plugin:window|scale_factor",
      "plugin:window|theme", "plugin:window|title",
  };
  return kCommands;
}

runtime::Status check_plugin_permission(std::string_view command, const Caller& caller) {
  const auto& granted = granted_plugin_commands();
  if (std::find(granted.begin(), granted.end(), command) == granted.end()) {
    return runtime::Status::failure(fmt::format("{} not allowed: no permission grants it", command));
  }
  if (caller.label != kGrantedWindow) {
    return runtime::Status::failure(fmt::format("{} not allowed on window \"{}\", allowed windows: {}", command, caller.label,
                                       kGrantedWindow));
  }
  if (!caller.local) return runtime::Status::failure(fmt::format("{} not allowed for a page that is not local", command));
  return {};
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

runtime::Status check_opener_scope(std::string_view url) {
  static constexpr std::string_view kAllowed[] = {"mailto:*", "tel:*", "http://*", "https://*"};
  const std::string normalised = lower_scheme(url);
  for (std::string_view pattern : kAllowed) {
    if (wildcard_match(pattern, normalised)) return {};
  }
  return runtime::Status::failure(fmt::format("Address outside the opener's scope: {}", url));
}

runtime::Status check_shell_open_target(std::string_view target) {
  // The rule written out: one of the prefixes, a word character, then at
  // least one more character that is not a line break.
  static constexpr std::string_view kPrefixes[] = {"mailto:", "tel:", "http://", "https://"};
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::string_view prefix : kPrefixes) {
    if (target.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = target.substr(prefix.size());
    if (rest.size() >= 2 && word(rest[0]) && rest[1] != '\n' && rest[1] != '\r') return {};
  }
  return runtime::Status::failure(fmt::format("Target not allowed by the shell's open rule: {}", target));
}

runtime::Status check_external_url(std::string_view url) {
  const std::string normalised = lower_scheme(url);
  std::string_view rest;
  if (normalised.rfind("https://", 0) == 0) {
    rest = std::string_view(url).substr(8);
  } else if (normalised.rfind("http://", 0) == 0) {
    rest = std::string_view(url).substr(7);
  } else {
    return runtime::Status::failure(fmt::format("Only http and https addresses are opened: {}", url));
  }
  const bool clean = std::all_of(url.begin(), url.end(), [](unsigned char c) { return c > 0x20 && c != 0x7f; });
  if (!clean) return runtime::Status::failure("The address holds blanks or control characters");
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
    return runtime::Status::failure(fmt::format("The address names no host: {}", url));
  }
  return {};
}

}  // namespace quorvel::shell
