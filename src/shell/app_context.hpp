#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::shell {

class AssetTable;

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string to_string() const;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct LogicalSize {
  int width = 0;
  int height = 0;
};

// One window the shell opens at start-up.
struct WindowConfig {
  std::string label;
  std::string page;  // asset path the window shows
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  bool centered = true;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool maximized = false;
  bool zoom_hotkeys = false;
  Rgba background;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

// The fixed description of the application that the shell needs before it
// opens a window.
struct AppContext {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;  // created in this order
  const AssetTable* assets = nullptr;

  const WindowConfig* window(const std::string& label) const;
};

// Parses "major.minor.patch"; none for anything else.
std::optional<SemanticVersion> parse_semantic_version(const std::string& text);

// The context of this application: identity, the splash and main windows and
// the embedded asset table.
AppContext generate_context();

}  // namespace quorvel::shell
