#include "net/url.hpp"

#include <gmock/gmock.h>

namespace quorvel::net {
namespace {

TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"a+b=c&d", "a%2Bb%3Dc%26d"},
      {"/path?q#frag", "%2Fpath%3Fq%23frag"},
      {"100%", "100%25"},
      {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
      {"line\r\nX-Header: 1", "line%0D%0AX-Header%3A%201"},
      {std::string_view("\0\xFF", 2), "%00%FF"},
      {"So11111111111111111111111111111111111111112", "So11111111111111111111111111111111111111112"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

TEST(AppendQuery, EncodesNamesAndValuesAndPicksTheSeparator) {
  struct Case {
    std::string_view url;
    std::vector<std::pair<std::string, std::string>> params;
    std::string_view out;
  };
  const Case cases[] = {
      {"https://api.example.com/quote", {{"inputMint", "So1"}, {"amount", "100"}},
       "https://api.example.com/quote?inputMint=So1&amount=100"},
      {"https://api.example.com/quote?fixed=1", {{"text", "a&b=c"}}, "https://api.example.com/quote?fixed=1&text=a%26b%3Dc"},
      {"https://api.example.com/x", {{"q r", " "}}, "https://api.example.com/x?q%20r=%20"},
      {"https://api.example.com/x", {}, "https://api.example.com/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(append_query(c.url, c.params), c.out) << c.url;
}

TEST(UrlForLog, ShowsSchemeAndHostOnly) {
  struct Case {
    std::string_view url;
    std::string_view shown;
  };
  const Case cases[] = {
      {"https://mainnet.example-rpc.com/?api-key=SECRET", "https://mainnet.example-rpc.com"},
      {"https://user:SECRET@api.example.com/v1/items?token=SECRET#SECRET", "https://api.example.com"},
      {"https://api.example.com/botSECRET/sendMessage", "https://api.example.com"},
      {"http://127.0.0.1:8899/rpc", "http://127.0.0.1:8899"},
      {"HTTPS://API.Example.COM/Path", "https://api.example.com"},
      {"wss://stream.example.org/ws?token=SECRET", "wss://stream.example.org"},
      {"https://[::1]:8443/x", "https://[::1]:8443"},
      {"file:///home/user/SECRET", "file://"},
      {"", "<invalid URL>"},
      {"not a url SECRET", "<invalid URL>"},
      {"/relative/SECRET", "<invalid URL>"},
      {"https://", "<invalid URL>"},
  };
  for (const auto& c : cases) {
    std::string shown = url_for_log(c.url);
    EXPECT_EQ(shown, c.shown) << c.url;
    EXPECT_THAT(shown, ::testing::Not(::testing::HasSubstr("SECRET")));
  }
}

TEST(UrlOrigin, InvalidUrlErrorDoesNotEchoTheText) {
  auto origin = url_origin("https://exa mple.com/SECRET");
  ASSERT_FALSE(origin.ok());
  EXPECT_THAT(origin.error(), ::testing::StartsWith("Invalid URL: "));
  EXPECT_THAT(origin.error(), ::testing::Not(::testing::HasSubstr("SECRET")));
}

}  // namespace
}  // namespace quorvel::net
