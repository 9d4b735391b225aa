#include "shell/html_elements.hpp"

#include <cctype>
#include <optional>

namespace quorvel::shell {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

struct StartTag {
  std::string name;            // lower case
  std::size_t name_end = 0;    // where an attribute can be inserted
  std::size_t end = 0;         // just past '>'
  std::vector<std::string> attributes;  // lower-case names
};

// Parses the start tag whose '<' is at `at`; none when it is no start tag.
std::optional<StartTag> parse_start_tag(std::string_view html, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= html.size() || !std::isalpha(static_cast<unsigned char>(html[i]))) return std::nullopt;
  StartTag tag;
  while (i < html.size() && !is_space(html[i]) && html[i] != '>' && html[i] != '/') tag.name.push_back(lower(html[i++]));
  tag.name_end = i;
  while (i < html.size()) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    std::string name;
    while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') {
      name.push_back(lower(html[i++]));
    }
    tag.attributes.push_back(std::move(name));
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i++];
        while (i < html.size() && html[i] != quote) ++i;
        if (i < html.size()) ++i;
      } else {
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  return std::nullopt;  // unterminated tag
}

// Visits every start tag outside comments; `visit` answers where scanning goes
// on (past raw text elements such as script and style).
template <class Visit>
void for_each_start_tag(std::string_view html, Visit visit) {
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) return;
    if (html.compare(lt, 4, "<!--") == 0) {
      const std::size_t close = html.find("-->", lt + 4);
      if (close == std::string_view::npos) return;
      i = close + 3;
      continue;
    }
    auto tag = parse_start_tag(html, lt);
    if (!tag) {
      i = lt + 1;
      continue;
    }
    std::size_t next = tag->end;
    if (tag->name == "script" || tag->name == "style") {
      const std::string closing = "</" + tag->name;
      std::size_t close = tag->end;
      while (close < html.size() && !starts_with_nocase(html, close, closing)) {
        close = html.find('<', close + 1);
        if (close == std::string_view::npos) close = html.size();
      }
      visit(*tag, html.substr(tag->end, close - tag->end));
      next = close;
    }
    i = next;
  }
}

}  // namespace

std::vector<std::string_view> script_texts(std::string_view html) {
  std::vector<std::string_view> texts;
  for_each_start_tag(html, [&](const StartTag& tag, std::string_view text) {
    if (tag.name == "script") texts.push_back(text);
  });
  return texts;
}

std::string mark_style_elements(std::string_view html, std::string_view placeholder) {
  std::vector<std::size_t> inserts;
  for_each_start_tag(html, [&](const StartTag& tag, std::string_view) {
    if (tag.name != "style") return;
    for (const auto& a : tag.attributes) {
      if (a == "nonce") return;
    }
    inserts.push_back(tag.name_end);
  });
  std::string out;
  out.reserve(html.size() + inserts.size() * (placeholder.size() + 10));
  std::size_t from = 0;
  for (std::size_t at : inserts) {
    out.append(html.substr(from, at - from));
    out.append(" nonce=\"").append(placeholder).append("\"");
    from = at;
  }
  out.append(html.substr(from));
  return out;
}

}  // namespace quorvel::shell
