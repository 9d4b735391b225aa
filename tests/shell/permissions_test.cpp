#include "shell/permissions.hpp"

#include <set>

#include <gmock/gmock.h>

namespace quorvel::shell {
namespace {

TEST(Permissions, GrantedSetIsResolvedFromTheCapability) {
  const auto& granted = granted_plugin_commands();
  const std::set<std::string_view> unique(granted.begin(), granted.end());
  EXPECT_EQ(unique.size(), granted.size());
  EXPECT_EQ(granted.size(), 89u);
  std::map<std::string, int> per_plugin;
  for (std::string_view name : granted) {
    ASSERT_EQ(name.substr(0, 7), "plugin:") << name;
    ++per_plugin[std::string(name.substr(7, name.find('|') - 7))];
  }
  const std::map<std::string, int> expected = {{"app", 5},   {"event", 4},     {"image", 5}, {"menu", 22},
                                               {"opener", 2}, {"path", 8},      {"resources", 1}, {"shell", 1},
                                               {"tray", 11},  {"webview", 4},   {"window", 26}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(Permissions, OnlyTheMainWindowsLocalPagesMayCallPlugins) {
  struct Case {
    const char* command;
    Caller caller;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:event|listen", {"main", true}, true},
      {"plugin:event|unlisten", {"main", true}, true},
      {"plugin:opener|open_url", {"main", true}, true},
      {"plugin:shell|open", {"main", true}, true},
      {"plugin:window|internal_toggle_maximize", {"main", true}, true},
      {"plugin:event|listen", {"splashscreen", true}, false},
      {"plugin:app|version", {"splashscreen", true}, false},
      {"plugin:event|listen", {"Main", true}, false},
      {"plugin:event|listen", {"main", false}, false},
      {"plugin:clipboard-manager|write_text", {"main", true}, false},
      {"plugin:clipboard-manager|read_text", {"main", true}, false},
      {"plugin:notification|notify", {"main", true}, false},
      {"plugin:shell|execute", {"main", true}, false},
      {"plugin:shell|spawn", {"main", true}, false},
      {"plugin:shell|kill", {"main", true}, false},
      {"plugin:shell|stdin_write", {"main", true}, false},
      {"plugin:opener|open_path", {"main", true}, false},
      {"plugin:window|set_title", {"main", true}, false},
      {"plugin:window|close", {"main", true}, false},
      {"plugin:webview|create_webview", {"main", true}, false},
      {"plugin:event|listen ", {"main", true}, false},
      {"get_trades", {"main", true}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_plugin_permission(c.command, c.caller).ok(), c.allowed) << c.command << " from " << c.caller.label;
  }
  EXPECT_THAT(check_plugin_permission("plugin:app|version", {"splashscreen", true}).error(),
              ::testing::HasSubstr("splashscreen"));
}

TEST(Permissions, OpenerScope) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org", true},  {"http://example.org/a?b=c", true}, {"HTTPS://example.org", true},
      {"mailto:team@example.org", true}, {"tel:+123", true},             {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},  {"ftp://example.org", false},      {"/etc/passwd", false},
      {"", false},                     {"https:example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_opener_scope(c.url).ok(), c.allowed) << c.url;
}

TEST(Permissions, ShellOpenRule) {
  struct Case {
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org", true}, {"http://x1", true},       {"mailto:ab", true},   {"tel:12", true},
      {"https://a", false},          {"https://", false},       {"https://-x.org", false},
      {"/etc/passwd", false},        {"etc/passwd", false},     {"file:///etc/passwd", false},
      {"HTTPS://example.org", false}, {"https://a\nb", false},  {"https://ab\nc", true},
      {" https://example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_shell_open_target(c.target).ok(), c.allowed) << c.target;
}

TEST(Permissions, OnlyWebAddressesWithAHostReachTheSystemOpener) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org", true},   {"http://example.org:8080/x", true}, {"mailto:team@example.org", false},
      {"tel:+123", false},             {"https://", false},                 {"https:///etc/passwd", false},
      {"https://a b", false},          {"https://a\tb", false},             {"https://example.org/\x7f", false},
      {"file:///etc/passwd", false},   {"--help", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_external_url(c.url).ok(), c.allowed) << c.url;
}

TEST(Permissions, WildcardMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"https://*", "https://", true}, {"https://*", "https://x/y", true}, {"https://*", "http://x", false},
      {"a*b*c", "axxbyyc", true},      {"a*b*c", "axxbyy", false},         {"a?c", "abc", true},
      {"a?c", "ac", false},            {"*", "", true},                    {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace quorvel::shell
