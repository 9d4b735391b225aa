#include "fakes/http_server.hpp"

#include <stdexcept>

#include <gmock/gmock.h>

#include "net/http_client.hpp"

namespace quorvel::fakes {
namespace {

using namespace std::chrono_literals;
using net::HttpClient;
using net::HttpRequest;

// The fake is what every service test stands on; these pin the behaviour
// those tests rely on.
TEST(FakeHttpServer, RoutesByMethodAndPath) {
  HttpServer server;
  server.on("GET", "/a", FakeResponse::text("first"));
  server.on("GET", "/a", FakeResponse::text("replaced"));
  server.on("POST", "/a", FakeResponse::text("posted", 201));
  server.on("GET", "/throws", [](const RecordedRequest&) -> FakeResponse { throw std::runtime_error("boom"); });
  struct Case {
    HttpRequest request;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {HttpRequest::get(server.url("/a?x=1")), 200, "replaced"},
      {HttpRequest::post_json(server.url("/a"), "{}"), 201, "posted"},
      {HttpRequest::get(server.url("/b")), 404, "no route for GET /b"},
      {HttpRequest::get(server.url("/throws")), 500, "fake handler threw: boom"},
  };
  for (const auto& c : cases) {
    auto response = HttpClient().perform(c.request);
    ASSERT_TRUE(response.ok()) << c.request.url << ": " << response.error();
    EXPECT_EQ(response->status, c.status) << c.request.url;
    EXPECT_EQ(response->body, c.body) << c.request.url;
  }
  server.otherwise([](const RecordedRequest& r) { return FakeResponse::text("fallback " + r.target); });
  auto fallback = HttpClient().perform(HttpRequest::get(server.url("/b?y=2")));
  ASSERT_TRUE(fallback.ok()) << fallback.error();
  EXPECT_EQ(fallback->body, "fallback /b?y=2");

  EXPECT_EQ(server.request_count(), 5u);
  EXPECT_EQ(server.requests("GET", "/a").size(), 1u);
  EXPECT_EQ(server.requests("GET", "/b").size(), 2u);
  server.clear_requests();
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(FakeHttpServer, RecordsARequestBeforeItsDelayedAnswer) {
  HttpServer server;
  server.on("GET", "/slow", FakeResponse::text("late").after(1h));
  EXPECT_FALSE(server.wait_for_requests(1, 50ms));
  std::thread client([&] {
    HttpRequest request = HttpRequest::get(server.url("/slow"));
    request.timeout = 500ms;
    (void)HttpClient().perform(request);
  });
  EXPECT_TRUE(server.wait_for_requests(1, 5s));
  client.join();
}

}  // namespace
}  // namespace quorvel::fakes
