#include "net/http_status.hpp"

#include <gmock/gmock.h>

namespace quorvel::net {
namespace {

TEST(StatusText, CodeBlankAndStandardPhrase) {
  struct Case {
    int status;
    std::string_view text;
  };
  const Case cases[] = {
      {200, "200 OK"},
      {302, "302 Found"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {0, "0 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_text(c.status), c.text);
}

}  // namespace
}  // namespace quorvel::net
