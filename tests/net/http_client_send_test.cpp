#include <gmock/gmock.h>

#include "fakes/http_server.hpp"
#include "net/http_client.hpp"
#include "runtime/join.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

namespace quorvel::net {
namespace {

using fakes::FakeResponse;
using namespace std::chrono_literals;

class HttpClientSendTest : public ::testing::Test {
 protected:
  fakes::HttpServer server_;
  runtime::ScopedRuntime runtime_;
};

TEST_F(HttpClientSendTest, AwaitedRequestsRunOnThePoolAndOutliveTheirClient) {
  server_.otherwise([](const fakes::RecordedRequest& r) { return FakeResponse::text("answer to " + r.path); });
  std::vector<runtime::Task<runtime::Result<HttpResponse>>> tasks;
  for (int i = 0; i < 4; ++i) {
    HttpClient client;  // gone before the task runs
    tasks.push_back(client.send(HttpRequest::get(server_.url("/n" + std::to_string(i)))));
  }
  auto results = runtime::block_on(runtime::join_all(std::move(tasks)));
  ASSERT_EQ(results.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(results[i].ok()) << results[i].error();
    EXPECT_EQ(results[i]->body, "answer to /n" + std::to_string(i));
  }
}

TEST_F(HttpClientSendTest, FailuresAndTimeOutsReachTheAwaiter) {
  server_.on("GET", "/slow", FakeResponse::text("late").after(1h));
  auto refused = runtime::block_on(HttpClient().send(HttpRequest::get("file:///etc/passwd")));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "URL scheme not allowed: file");

  HttpRequest slow = HttpRequest::get(server_.url("/slow"));
  slow.timeout = 300ms;
  auto timed_out = runtime::block_on(HttpClient().send(slow));
  ASSERT_FALSE(timed_out.ok());
  EXPECT_THAT(timed_out.error(), ::testing::HasSubstr("timed out"));
}

}  // namespace
}  // namespace quorvel::net
