#include "shell/content_policy.hpp"

#include "shell/crypto_helpers.hpp"
#include "shell/nonce_placeholders.hpp"

namespace quorvel::shell {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string replace_each(std::string_view html, std::string_view placeholder, const std::function<std::string()>& make,
                         std::vector<std::string>& made) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = html.find(placeholder); at != std::string_view::npos; at = html.find(placeholder, from)) {
    out.append(html.substr(from, at - from));
    made.push_back(make());
    out.append(made.back());
    from = at + placeholder.size();
  }
  out.append(html.substr(from));
  return out;
}

struct Directive {
  std::string name;
  std::string text;
};

struct Directives {
  std::vector<Directive> list;
  bool trailing_separator = false;

  explicit Directives(std::string_view policy) : trailing_separator(!trim(policy).empty() && trim(policy).back() == ';') {
    std::size_t from = 0;
    while (from < policy.size()) {
      std::size_t end = policy.find(';', from);
      if (end == std::string_view::npos) end = policy.size();
      const std::string_view part = trim(policy.substr(from, end - from));
      if (!part.empty()) list.push_back({std::string(part.substr(0, part.find(' '))), std::string(part)});
      from = end + 1;
    }
  }

  // The named directive; appended without sources when missing.
  Directive& named(const std::string& name) {
    for (auto& d : list) {
      if (d.name == name) return d;
    }
    return list.emplace_back(Directive{name, name});
  }

  std::string text() const {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) out += "; ";
      out += list[i].text;
    }
    if (trailing_separator) out += ";";
    return out;
  }
};

}  // namespace

std::string sha256_source(std::string_view bytes) { return "'sha256-" + sha256_base64(bytes) + "'"; }

std::string fresh_nonce() { return random_base64(16); }

NoncedPage fill_nonces(std::string_view html, const std::function<std::string()>& make_nonce) {
  NoncedPage page;
  const std::string scripts = replace_each(html, kScriptNoncePlaceholder, make_nonce, page.script_nonces);
  page.html = replace_each(scripts, kStyleNoncePlaceholder, make_nonce, page.style_nonces);
  return page;
}

std::string extend_policy(std::string_view policy, const PolicyAdditions& additions) {
  Directives directives(policy);
  auto add = [&](const std::string& name, const std::vector<std::string>& sources) {
    if (sources.empty()) return;
    Directive& target = directives.named(name);
    for (const auto& s : sources) target.text += " " + s;
  };
  add("script-src", additions.script_src);
  add("style-src", additions.style_src);
  return directives.text();
}

std::string confine_policy(std::string_view policy, std::string_view bridge_address) {
  Directives directives(policy);
  directives.named("connect-src").text = "connect-src 'self' " + std::string(bridge_address);
  for (const char* name : {"frame-ancestors", "base-uri", "form-action", "object-src"}) {
    directives.named(name).text = std::string(name) + " 'none'";
  }
  return directives.text();
}

std::string page_policy(std::string_view base, const NoncedPage& page, const std::vector<std::string>& global_hashes,
                        const std::vector<std::string>& page_hashes) {
  PolicyAdditions additions;
  for (const auto& n : page.script_nonces) additions.script_src.push_back("'nonce-" + n + "'");
  additions.script_src.insert(additions.script_src.end(), global_hashes.begin(), global_hashes.end());
  additions.script_src.insert(additions.script_src.end(), page_hashes.begin(), page_hashes.end());
  for (const auto& n : page.style_nonces) additions.style_src.push_back("'nonce-" + n + "'");
  return extend_policy(base, additions);
}

}  // namespace quorvel::shell
