#include "net/http_client.hpp"

#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>

#include "fakes/http_server.hpp"

namespace quorvel::net {
namespace {

using fakes::FakeResponse;
using fakes::HttpServer;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Sets (or unsets, for nullptr) environment variables for one scope.
class ScopedEnv {
 public:
  using Vars = std::vector<std::pair<const char*, const char*>>;
  explicit ScopedEnv(const Vars& vars) {
    for (auto [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  static void set(const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// No proxy from the developer's shell may reach these tests.
class HttpClientTest : public ::testing::Test {
 protected:
  ScopedEnv no_proxies_{ScopedEnv::Vars{{"http_proxy", nullptr}, {"HTTP_PROXY", nullptr}, {"https_proxy", nullptr},
                        {"HTTPS_PROXY", nullptr}, {"all_proxy", nullptr},  {"ALL_PROXY", nullptr},
                        {"no_proxy", nullptr},   {"NO_PROXY", nullptr}}};
  HttpServer server_;
  HttpClient client_;
};

TEST_F(HttpClientTest, GetSendsHeadersAndReturnsTheAnswer) {
  server_.on("GET", "/v1/items",
             FakeResponse::json({{"items", {1, 2}}}).with_header("X-Reply", "first").with_header("X-Reply", "second"));
  HttpRequest request = HttpRequest::get(server_.url("/v1/items?q=a%20b&n=1"));
  request.headers = {{"X-Api-Key", "k-123"}, {"Accept", "application/json"}, {"X-Empty", ""}};

  auto response = client_.perform(request);

  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->success());
  EXPECT_TRUE(response->body_complete());
  EXPECT_EQ(response->body, R"({"items":[1,2]})");
  EXPECT_EQ(response->header("content-type"), "application/json");
  EXPECT_EQ(response->header("x-reply"), "first");
  EXPECT_EQ(std::count_if(response->headers.begin(), response->headers.end(),
                          [](const auto& h) { return h.first == "X-Reply"; }),
            2);

  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/v1/items?q=a%20b&n=1");
  EXPECT_EQ(seen[0].path, "/v1/items");
  EXPECT_EQ(seen[0].query, "q=a%20b&n=1");
  EXPECT_EQ(seen[0].header("X-Api-Key"), "k-123");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("X-Empty"), "");
  EXPECT_EQ(seen[0].body, "");
}

TEST_F(HttpClientTest, PostJsonSendsTheBodyAtOnce) {
  server_.on("POST", "/rpc", [](const fakes::RecordedRequest& r) {
    return FakeResponse::json({{"id", r.json()["id"]}, {"result", "ok"}}, 201);
  });
  std::string body = R"({"jsonrpc":"2.0","id":7,"method":"getHealth"})";

  auto response = client_.perform(HttpRequest::post_json(server_.url("/rpc"), body));

  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(nlohmann::json::parse(response->body), nlohmann::json({{"id", 7}, {"result", "ok"}}));
  auto seen = server_.requests("POST", "/rpc");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, body);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(body.size()));
  EXPECT_FALSE(seen[0].header("Expect").has_value());
}

TEST_F(HttpClientTest, UserAgentComesFromClientOrRequest) {
  server_.on("GET", "/", FakeResponse::text("ok"));
  struct Case {
    const char* name;
    HttpClientOptions options;
    HttpHeaders headers;
    std::optional<std::string> expected;
  };
  HttpClientOptions custom;
  custom.user_agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
  HttpClientOptions none;
  none.user_agent.clear();
  const Case cases[] = {
      {"default", {}, {}, std::string(kDefaultUserAgent)},
      {"client option", custom, {}, custom.user_agent},
      {"request header wins", custom, {{"User-Agent", "probe/1"}}, "probe/1"},
      {"none", none, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    server_.clear_requests();
    HttpRequest request = HttpRequest::get(server_.url("/"));
    request.headers = c.headers;
    auto response = HttpClient(c.options).perform(request);
    ASSERT_TRUE(response.ok()) << c.name << ": " << response.error();
    ASSERT_EQ(server_.request_count(), 1u) << c.name;
    auto seen = server_.requests();
    auto agent = seen[0].header("User-Agent");
    EXPECT_EQ(agent ? std::optional<std::string>(*agent) : std::nullopt, c.expected) << c.name;
  }
}

TEST_F(HttpClientTest, ConnectionsAreReusedWithinAThread) {
  server_.on("GET", "/", FakeResponse::text("ok"));
  auto get = [this] { return HttpClient().perform(HttpRequest::get(server_.url("/"))).ok(); };
  ASSERT_TRUE(get());
  ASSERT_TRUE(get());
  bool other_ok = false;
  std::thread([&] { other_ok = get(); }).join();
  ASSERT_TRUE(other_ok);

  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].connection, seen[1].connection);
  EXPECT_NE(seen[2].connection, seen[0].connection);
}

TEST_F(HttpClientTest, StatusCodesAndBodiesPassThrough) {
  const int statuses[] = {200, 202, 204, 400, 401, 404, 429, 500, 502, 503, 599};
  for (int status : statuses) {
    std::string body = status == 204 ? "" : "body of " + std::to_string(status);
    server_.on("GET", "/status", FakeResponse::text(body, status));
    auto response = client_.perform(HttpRequest::get(server_.url("/status")));
    ASSERT_TRUE(response.ok()) << status << ": " << response.error();
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->success(), status < 300) << status;
    EXPECT_EQ(response->text().value_or(std::string("<unreadable>")), body) << status;
  }
}

TEST_F(HttpClientTest, TimeOutEndsAWaitForTheHead) {
  server_.on("GET", "/slow", FakeResponse::text("late").after(30s));
  struct Case {
    const char* name;
    HttpClientOptions options;
    std::optional<std::chrono::milliseconds> request_timeout;
  };
  HttpClientOptions short_timeout;
  short_timeout.timeout = 300ms;
  const Case cases[] = {
      {"client time-out", short_timeout, std::nullopt},
      {"request time-out over the client's", {}, 300ms},
  };
  for (const auto& c : cases) {
    HttpRequest request = HttpRequest::get(server_.url("/slow"));
    request.timeout = c.request_timeout;
    auto response = HttpClient(c.options).perform(request);
    ASSERT_FALSE(response.ok()) << c.name;
    EXPECT_THAT(response.error(), HasSubstr("timed out")) << c.name;
  }
}

TEST_F(HttpClientTest, TimeOutDuringTheBodyKeepsTheHeadAndReportsTheBody) {
  server_.on("GET", "/stall", FakeResponse::text("hello, world").stall_body(5, 30s));
  HttpRequest request = HttpRequest::get(server_.url("/stall"));
  request.timeout = 500ms;

  auto response = client_.perform(request);

  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_FALSE(response->body_complete());
  EXPECT_THAT(response->body_error, HasSubstr("timed out"));
  EXPECT_EQ(response->body, "hello");
  ASSERT_FALSE(response->text().ok());
  EXPECT_EQ(response->text().error(), response->body_error);
}

TEST_F(HttpClientTest, BodyLargerThanTheCapIsCutOff) {
  server_.on("GET", "/big", FakeResponse::text(std::string(1000, 'x')));
  struct Case {
    std::optional<std::size_t> client_cap;
    std::optional<std::size_t> request_cap;
    bool complete;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},
      {1000, std::nullopt, true},
      {999, std::nullopt, false},
      {std::nullopt, 10, false},
      {10, 1000, true},
  };
  for (const auto& c : cases) {
    HttpClientOptions options;
    if (c.client_cap) options.max_body_bytes = *c.client_cap;
    HttpRequest request = HttpRequest::get(server_.url("/big"));
    request.max_body_bytes = c.request_cap;
    auto response = HttpClient(options).perform(request);
    std::size_t cap = c.request_cap.value_or(options.max_body_bytes);
    ASSERT_TRUE(response.ok()) << cap << ": " << response.error();
    EXPECT_EQ(response->body_complete(), c.complete) << cap;
    if (c.complete) {
      EXPECT_EQ(response->body.size(), 1000u);
    } else {
      EXPECT_EQ(response->body_error, "Response body larger than " + std::to_string(cap) + " bytes");
      EXPECT_LE(response->body.size(), cap);
    }
  }
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsUrlsAreFetched) {
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"file:///etc/passwd", "URL scheme not allowed: file"},
      {"FILE:///etc/passwd", "URL scheme not allowed: file"},
      {"ftp://127.0.0.1:" + std::to_string(server_.port()) + "/x", "URL scheme not allowed: ftp"},
      {"gopher://127.0.0.1:" + std::to_string(server_.port()) + "/", "URL scheme not allowed: gopher"},
      {"dict://127.0.0.1:" + std::to_string(server_.port()) + "/", "URL scheme not allowed: dict"},
      {"", "Invalid URL: "},
      {"127.0.0.1/no-scheme", "Invalid URL: "},
  };
  for (const auto& c : cases) {
    auto response = client_.perform(HttpRequest::get(c.url));
    ASSERT_FALSE(response.ok()) << c.url;
    EXPECT_THAT(response.error(), ::testing::StartsWith(c.error)) << c.url;
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(HttpClientTest, RedirectToAnotherSchemeIsRefused) {
  for (std::string target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    server_.on("GET", "/jump", FakeResponse::redirect(target));
    auto response = client_.perform(HttpRequest::get(server_.url("/jump")));
    ASSERT_FALSE(response.ok()) << target << " gave " << response->status;
    EXPECT_THAT(response.error(), HasSubstr("not supported or disabled")) << target;
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTheLimit) {
  // /hop/N answers a redirect to /hop/N-1; /hop/0 answers "end".
  server_.otherwise([](const fakes::RecordedRequest& r) {
    int left = std::atoi(r.path.substr(std::string("/hop/").size()).c_str());
    return left > 0 ? FakeResponse::redirect("/hop/" + std::to_string(left - 1), left % 2 ? 302 : 307)
                    : FakeResponse::text("end");
  });
  struct Case {
    int hops;
    int max_redirects;
    std::optional<int> status;  // none: the request fails
  };
  const Case cases[] = {
      {0, 3, 200}, {3, 3, 200}, {4, 3, std::nullopt}, {1, 0, 302}, {2, 0, 307}, {10, 10, 200}, {11, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    server_.clear_requests();
    HttpClientOptions options;
    options.max_redirects = c.max_redirects;
    auto response = HttpClient(options).perform(HttpRequest::get(server_.url("/hop/" + std::to_string(c.hops))));
    std::string name = std::to_string(c.hops) + " hops, limit " + std::to_string(c.max_redirects);
    if (!c.status) {
      ASSERT_FALSE(response.ok()) << name;
      EXPECT_THAT(response.error(), HasSubstr("Maximum (" + std::to_string(c.max_redirects) + ") redirects")) << name;
      continue;
    }
    ASSERT_TRUE(response.ok()) << name << ": " << response.error();
    EXPECT_EQ(response->status, *c.status) << name;
    if (*c.status == 200) {
      EXPECT_EQ(response->body, "end") << name;
      EXPECT_EQ(server_.request_count(), static_cast<std::size_t>(c.hops + 1)) << name;
    }
  }
}

TEST_F(HttpClientTest, HeaderFieldsThatWouldSplitTheRequestAreRefused) {
  const HttpHeaders bad[] = {
      {{"X-Note", "a\r\nX-Injected: 1"}},
      {{"X-Note", "a\nb"}},
      {{"X-Bad\r\nX-Injected", "1"}},
      {{"X:Colon", "1"}},
      {{"", "1"}},
      {{"X-Nul", std::string("a\0b", 3)}},
  };
  for (const auto& headers : bad) {
    HttpRequest request = HttpRequest::get(server_.url("/"));
    request.headers = headers;
    auto response = client_.perform(request);
    ASSERT_FALSE(response.ok()) << headers[0].first;
    EXPECT_EQ(response.error(), "Invalid header field");
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(HttpClientTest, ConnectionClosedWithoutAnswerIsAFailure) {
  server_.on("GET", "/drop", FakeResponse::dropped());
  auto response = client_.perform(HttpRequest::get(server_.url("/drop")));
  ASSERT_FALSE(response.ok());
  EXPECT_FALSE(response.error().empty());

  std::string url;
  {
    HttpServer gone;
    url = gone.url("/");
  }
  auto refused = client_.perform(HttpRequest::get(url));
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), HasSubstr("127.0.0.1"));
}

TEST_F(HttpClientTest, ProxiesComeFromTheEnvironment) {
  HttpServer proxy;
  proxy.otherwise([](const fakes::RecordedRequest&) { return FakeResponse::text("via proxy"); });
  server_.on("GET", "/direct", FakeResponse::text("direct"));
  std::string proxy_url = proxy.url("");
  struct Case {
    const char* name;
    ScopedEnv::Vars env;
    std::string url;
    std::string proxy_saw;  // the target the proxy received; empty: not used
  };
  const Case cases[] = {
      {"http_proxy", {{"http_proxy", proxy_url.c_str()}}, "http://service.invalid/a?b=1",
       "http://service.invalid/a?b=1"},
      {"HTTP_PROXY", {{"HTTP_PROXY", proxy_url.c_str()}}, "http://service.invalid/a", "http://service.invalid/a"},
      {"HTTPS_PROXY tunnels", {{"HTTPS_PROXY", proxy_url.c_str()}}, "https://service.invalid/a",
       "service.invalid:443"},
      {"NO_PROXY", {{"HTTP_PROXY", proxy_url.c_str()}, {"NO_PROXY", "127.0.0.1"}}, server_.url("/direct"), ""},
      {"no_proxy", {{"http_proxy", proxy_url.c_str()}, {"no_proxy", "127.0.0.1"}}, server_.url("/direct"), ""},
  };
  for (const auto& c : cases) {
    proxy.clear_requests();
    ScopedEnv env(c.env);
    auto response = client_.perform(HttpRequest::get(c.url));
    if (c.proxy_saw.empty()) {
      ASSERT_TRUE(response.ok()) << c.name << ": " << response.error();
      EXPECT_EQ(response->body, "direct") << c.name;
      EXPECT_EQ(proxy.request_count(), 0u) << c.name;
      continue;
    }
    ASSERT_EQ(proxy.request_count(), 1u) << c.name;
    EXPECT_EQ(proxy.requests()[0].target, c.proxy_saw) << c.name;
  }
}

TEST(HttpClientTls, PeerAndHostAreChecked) {
  auto good = fakes::make_test_certificate({"127.0.0.1", "localhost"});
  auto other_host = fakes::make_test_certificate({"other.invalid"});
  struct Case {
    const char* name;
    fakes::TestCertificate served;
    std::string trusted_pem;  // empty: the system store
    std::string error;        // empty: the request succeeds
  };
  const Case cases[] = {
      {"trusted and named", good, good.cert_pem, ""},
      {"unknown authority", good, "", "SSL certificate problem"},
      {"other authority", good, other_host.cert_pem, "SSL certificate problem"},
      {"wrong host name", other_host, other_host.cert_pem, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    HttpServer server(fakes::HttpServerOptions{c.served});
    server.on("GET", "/secure", FakeResponse::text("secret"));
    HttpClientOptions options;
    options.ca_pem = c.trusted_pem;
    auto response = HttpClient(options).perform(HttpRequest::get(server.url("/secure")));
    if (c.error.empty()) {
      ASSERT_TRUE(response.ok()) << c.name << ": " << response.error();
      EXPECT_EQ(response->body, "secret") << c.name;
    } else {
      ASSERT_FALSE(response.ok()) << c.name;
      EXPECT_THAT(response.error(), HasSubstr(c.error)) << c.name;
      EXPECT_EQ(server.request_count(), 0u) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorvel::net
