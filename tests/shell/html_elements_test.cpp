#include "shell/html_elements.hpp"

#include <gmock/gmock.h>

namespace quorvel::shell {
namespace {

using ::testing::ElementsAreArray;

TEST(ScriptTexts, FindsEveryScriptElementOutsideComments) {
  struct Case {
    const char* html;
    std::vector<std::string_view> texts;
  };
  const Case cases[] = {
      {"<script type=\"module\" crossorigin src=\"/assets/index-X.js\"></script>", {""}},
      {"<body><script>let a = 1 < 2;</script></body>", {"let a = 1 < 2;"}},
      {"<SCRIPT>upper</SCRIPT>", {"upper"}},
      {"<script data-x=\"a>b\">quoted</script>", {"quoted"}},
      {"<!-- <script>hidden</script> --><script>shown</script>", {"shown"}},
      {"<script>one</script><p>x</p><script>\n two \n</script>", {"one", "\n two \n"}},
      {"<script>if (a </b) x('</p>')</script>", {"if (a </b) x('</p>')"}},
      {"<scripts>not a script</scripts><noscript>no</noscript>", {}},
      {"<script>unterminated", {"unterminated"}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(script_texts(c.html), ElementsAreArray(c.texts)) << c.html;
  }
}

TEST(MarkStyleElements, AddsThePlaceholderOncePerStyleElement) {
  struct Case {
    const char* html;
    const char* expected;
  };
  const Case cases[] = {
      {"<style>a{}</style>", "<style nonce=\"P\">a{}</style>"},
      {"<STYLE media=\"x\">a{}</STYLE>", "<STYLE nonce=\"P\" media=\"x\">a{}</STYLE>"},
      {"<style nonce=\"given\">a{}</style>", "<style nonce=\"given\">a{}</style>"},
      {"<!-- <style>a{}</style> -->", "<!-- <style>a{}</style> -->"},
      {"<style>a{}</style><style>b{}</style>", "<style nonce=\"P\">a{}</style><style nonce=\"P\">b{}</style>"},
      {"<styles>x</styles><link rel=\"stylesheet\" href=\"/a.css\">", "<styles>x</styles><link rel=\"stylesheet\" href=\"/a.css\">"},
      {"<script>'<style>'</script>", "<script>'<style>'</script>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mark_style_elements(c.html, "P"), c.expected) << c.html;
  }
}

}  // namespace
}  // namespace quorvel::shell
