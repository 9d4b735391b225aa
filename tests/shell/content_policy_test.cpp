#include "shell/content_policy.hpp"

#include <set>

#include <gmock/gmock.h>

#include "shell/nonce_placeholders.hpp"

namespace quorvel::shell {
namespace {

TEST(ContentPolicy, BaseStringIsExact) {
  EXPECT_EQ(kBaseContentPolicy.size(), 149u);
  EXPECT_EQ(extend_policy(kBaseContentPolicy, {}), kBaseContentPolicy);
}

TEST(ContentPolicy, HashOfEmptyScript) {
  EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(ContentPolicy, SourcesGoToTheirDirectives) {
  struct Case {
    std::string_view policy;
    PolicyAdditions additions;
    std::string expected;
  };
  const Case cases[] = {
      {kBaseContentPolicy,
       {{"'nonce-a'", "'sha256-x'"}, {}},
       "default-src 'self'; script-src 'self' 'unsafe-inline' 'nonce-a' 'sha256-x'; style-src 'self' "
       "'unsafe-inline'; img-src 'self' data: https:; connect-src 'self' wss: https:;"},
      {kBaseContentPolicy,
       {{"'sha256-x'"}, {"'nonce-s'"}},
       "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-x'; style-src 'self' 'unsafe-inline' "
       "'nonce-s'; img-src 'self' data: https:; connect-src 'self' wss: https:;"},
      {"default-src 'self'", {{"'sha256-x'"}, {}}, "default-src 'self'; script-src 'sha256-x'"},
      {" default-src 'self' ;;  img-src data: ; ", {{}, {"'nonce-s'"}}, "default-src 'self'; img-src data:; style-src 'nonce-s';"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extend_policy(c.policy, c.additions), c.expected) << c.policy;
  }
}

TEST(ContentPolicy, ConfinedToTheBridgeAndUnframed) {
  struct Case {
    std::string_view policy;
    std::string expected;
  };
  const std::string closed = "frame-ancestors 'none'; base-uri 'none'; form-action 'none'; object-src 'none'";
  const Case cases[] = {
      {kBaseContentPolicy,
       "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' "
       "data: https:; connect-src 'self' ws://h:1/ipc; " + closed + ";"},
      {"default-src 'self'", "default-src 'self'; connect-src 'self' ws://h:1/ipc; " + closed},
      {"object-src *; connect-src *; frame-ancestors https://evil.example",
       "object-src 'none'; connect-src 'self' ws://h:1/ipc; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
  };
  for (const auto& c : cases) EXPECT_EQ(confine_policy(c.policy, "ws://h:1/ipc"), c.expected) << c.policy;
}

TEST(ContentPolicy, EveryPlaceholderGetsItsOwnNonce) {
  int counter = 0;
  auto next = [&] { return "n" + std::to_string(++counter); };
  const std::string html = "<style nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"></style><script nonce=\"" +
                           std::string(kScriptNoncePlaceholder) + "\"></script><style nonce=\"" +
                           std::string(kStyleNoncePlaceholder) + "\"></style>";
  const NoncedPage page = fill_nonces(html, next);
  EXPECT_EQ(page.html, "<style nonce=\"n2\"></style><script nonce=\"n1\"></script><style nonce=\"n3\"></style>");
  EXPECT_THAT(page.script_nonces, ::testing::ElementsAre("n1"));
  EXPECT_THAT(page.style_nonces, ::testing::ElementsAre("n2", "n3"));
  EXPECT_EQ(page_policy("script-src 'self'; style-src 'self';", page, {"'sha256-g'"}, {"'sha256-p'"}),
            "script-src 'self' 'nonce-n1' 'sha256-g' 'sha256-p'; style-src 'self' 'nonce-n2' 'nonce-n3';");
}

TEST(ContentPolicy, FreshNoncesDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string n = fresh_nonce();
    EXPECT_GE(n.size(), 16u);
    EXPECT_EQ(n.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"), std::string::npos);
    seen.insert(n);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace quorvel::shell
