#include <mutex>
#include <vector>

#include <gmock/gmock.h>

#include "fakes/http_server.hpp"
#include "net/http_client.hpp"

namespace quorvel::net {
namespace {

using fakes::FakeResponse;
using Address = std::vector<unsigned char>;

// Lets through the addresses it is given and remembers every one it was asked about.
class RecordingFilter {
 public:
  explicit RecordingFilter(std::vector<Address> allowed) : allowed_(std::move(allowed)) {}

  std::function<bool(std::span<const unsigned char>)> function() {
    return [this](std::span<const unsigned char> bytes) {
      std::lock_guard lock(mutex_);
      asked_.emplace_back(bytes.begin(), bytes.end());
      return std::find(allowed_.begin(), allowed_.end(), asked_.back()) != allowed_.end();
    };
  }
  std::vector<Address> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::vector<Address> allowed_;
  mutable std::mutex mutex_;
  std::vector<Address> asked_;
};

const Address kLoopback{127, 0, 0, 1};
const Address kPrivate{10, 0, 0, 1};

class PeerFilterTest : public ::testing::Test {
 protected:
  HttpClient filtered(RecordingFilter& filter) {
    HttpClientOptions options;
    options.peer_filter = filter.function();
    return HttpClient(std::move(options));
  }

  fakes::HttpServer server_;
};

TEST_F(PeerFilterTest, RefusedAddressSendsNothing) {
  server_.on("GET", "/doc", FakeResponse::text("secret"));
  RecordingFilter filter({});
  auto response = filtered(filter).perform(HttpRequest::get(server_.url("/doc")));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), "Connection to this address is not allowed");
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_THAT(filter.asked(), ::testing::Contains(kLoopback));
}

TEST_F(PeerFilterTest, NameIsJudgedByTheAddressItResolvesTo) {
  server_.on("GET", "/doc", FakeResponse::text("secret"));
  RecordingFilter filter({});
  const std::string by_name = "http://localhost:" + std::to_string(server_.port()) + "/doc";
  auto response = filtered(filter).perform(HttpRequest::get(by_name));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(filter.asked().empty());
}

TEST_F(PeerFilterTest, RedirectTargetIsCheckedToo) {
  server_.on("GET", "/doc", FakeResponse::redirect("http://10.0.0.1:9/inner"));
  RecordingFilter filter({kLoopback});
  auto response = filtered(filter).perform(HttpRequest::get(server_.url("/doc")));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), "Connection to this address is not allowed");
  EXPECT_THAT(filter.asked(), ::testing::ElementsAre(kLoopback, kPrivate));
}

TEST_F(PeerFilterTest, AllowedAddressIsFetchedOnAFreshConnection) {
  server_.on("GET", "/doc", FakeResponse::text("body"));
  // An unfiltered request leaves a kept-alive connection on this thread.
  ASSERT_TRUE(HttpClient().perform(HttpRequest::get(server_.url("/doc"))).ok());
  RecordingFilter filter({kLoopback});
  auto response = filtered(filter).perform(HttpRequest::get(server_.url("/doc")));
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->body, "body");
  EXPECT_THAT(filter.asked(), ::testing::ElementsAre(kLoopback));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].connection, requests[1].connection);
}

}  // namespace
}  // namespace quorvel::net
