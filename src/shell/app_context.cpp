/*
 * Builds the fixed description of the application: version, package data, two windows and assets.
 * generate_context() parses the version once and uses it for both the context and the package;
 * window() looks a window up by its label.
 */
#include "shell/app_context.hpp"

#include <charconv>
#include <stdexcept>

#include "shell/asset_table.hpp"

namespace quorvel::shell {

std::string SemanticVersion::to_string() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The result points into this context's own list, so it is valid only while that list is neither
// changed nor destroyed. Null means no label matched.
const WindowConfig* AppContext::window(const std::string& label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

// Takes exactly three dot-separated numbers: "0.7.4" gives 0, 7 and 4, while "0.7", " 0.7.4" and
// "0.7.4-rc" give nullopt.
std::optional<SemanticVersion> parse_semantic_version(const std::string& text) {
  SemanticVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    auto [next, ec] = std::from_chars(at, end, *parts[i]);
    // from_chars accepts a leading minus, hence the sign test; a number too large for int is
    // reported through ec.
    if (ec != std::errc() || next == at || *parts[i] < 0) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  return v;
}

AppContext generate_context() {
  const auto version = parse_semantic_version("0.7.4");
  if (!version) throw std::logic_error("the application version does not parse");

  AppContext context;
  context.product_name = "Quorvel V2";
  context.version = *version;
  context.identifier = "com.quorvel.v2";
  context.package = PackageInfo{"Quorvel V2", *version, "Quorvel Team", "Quorvel V2 - AI Trading Agent Backend",
                                "quorvel-v2"};

  WindowConfig splash;
  splash.label = "splashscreen";
  splash.page = "splashscreen.html";
  splash.title = "Quorvel - Initializing...";
  splash.size = {600, 400};
  splash.visible = true;
  splash.focus = true;
  splash.resizable = false;
  splash.decorations = false;
  splash.always_on_top = true;
  splash.skip_taskbar = true;
  splash.background = {10, 10, 15, 255};

  WindowConfig main;
  main.label = "main";
  main.page = "/";
  main.title = "Quorvel V2 - AI Trading Agent";
  main.size = {1400, 900};
  main.min_size = LogicalSize{1200, 700};
  // Starts hidden and unfocused, so the splash window is the only one visible at first.
  main.visible = false;
  main.focus = false;
  main.resizable = true;
  main.decorations = true;
  main.always_on_top = false;
  main.skip_taskbar = false;
  main.background = {15, 15, 35, 255};

  context.windows = {splash, main};
  // Only the address is stored, so the table must outlive the context and its copies.
  context.assets = &AssetTable::embedded();
  return context;
}

}  // namespace quorvel::shell
