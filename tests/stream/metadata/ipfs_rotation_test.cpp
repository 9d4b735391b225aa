/*
 * Runs the gateway rotation against a local HTTP server that plays five gateways, with a clock the
 * tests set by hand. Each test chooses answers per gateway, fetches one address and then compares
 * the recorded request paths, which show who was asked and in what order. Together they separate
 * the answers that end the rotation from those that pass it on, and check how long a rate-limited
 * gateway is left out.
 */
#include "stream/metadata/ipfs_rotation.hpp"

#include <atomic>
#include <map>
#include <mutex>

#include <gmock/gmock.h>

#include "fakes/http_server.hpp"
#include "runtime/runtime.hpp"

namespace quorvel::stream::metadata {
namespace {

using fakes::FakeResponse;
using namespace std::chrono_literals;

constexpr std::int64_t kT0 = 1'700'000'000;
const char* const kMint = "MintRotation111111111111111111111111111111";

// Five gateways on one loopback server, told apart by their first path segment.
class IpfsRotationTest : public ::testing::Test {
 protected:
  // The first four characters of a path, such as "/g1/", are the key into answers_, so gateway
  // numbers must stay at one digit. A gateway without an answer gives 404, which lets a test set
  // up just the gateways it cares about.
  IpfsRotationTest() {
    server_.otherwise([this](const fakes::RecordedRequest& r) {
      std::lock_guard lock(mutex_);
      auto it = answers_.find(r.path.substr(0, 4));
      return it == answers_.end() ? FakeResponse::text("", 404) : it->second;
    });
  }

  std::string gateway(int n) const { return server_.url("/g" + std::to_string(n) + "/ipfs/"); }
  void answer(int n, FakeResponse r) {
    std::lock_guard lock(mutex_);
    answers_["/g" + std::to_string(n) + "/"] = std::move(r);
  }
  // Built on first use and then kept, so rate-limit marks carry over between fetches in one test.
  // The clock reads now_s_ at each call and turns seconds into milliseconds, so a test can move
  // time after the rotation exists.
  IpfsGatewayRotation& rotation() {
    if (!rotation_) {
      rotation_ = std::make_unique<IpfsGatewayRotation>(IpfsRotationOptions{
          {gateway(1), gateway(2), gateway(3), gateway(4), gateway(5)}, 1s, [this] { return now_s_.load() * 1000; }});
    }
    return *rotation_;
  }
  runtime::Result<TokenMetadataResponse> fetch(std::string uri = "ipfs://QmCid/meta.json") {
    return runtime::block_on(rotation().fetch_from_ipfs_gateways(kMint, std::move(uri)));
  }
  // Paths come without their query, which has to be checked apart.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.path);
    return out;
  }

  // Members are destroyed in reverse order: the rotation goes first, then the server, and after it
  // the map and mutex its handler uses. The runtime outlives them all.
  runtime::ScopedRuntime runtime_;
  std::atomic<std::int64_t> now_s_{kT0};
  std::mutex mutex_;
  std::map<std::string, FakeResponse> answers_;
  fakes::HttpServer server_;
  std::unique_ptr<IpfsGatewayRotation> rotation_;
};

TEST_F(IpfsRotationTest, FirstGatewayWithADocumentEndsTheRotation) {
  answer(1, FakeResponse::text(R"({"name":"Pepe"})"));
  auto result = fetch();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->name, "Pepe");
  EXPECT_THAT(paths(), ::testing::ElementsAre("/g1/ipfs/QmCid/meta.json"));
  EXPECT_EQ(server_.requests()[0].header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
}

// The host is replaced by each gateway's base, while the part after /ipfs/ and the query are kept.
// Gateway 1 has no answer set, so its 404 sends the rotation on to gateway 2.
TEST_F(IpfsRotationTest, WebAddressIsMovedToEachGateway) {
  answer(2, FakeResponse::text(R"({"symbol":"S"})"));
  auto result = fetch("https://other.gateway/ipfs/QmCid?x=1");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_THAT(paths(), ::testing::ElementsAre("/g1/ipfs/QmCid", "/g2/ipfs/QmCid"));
  EXPECT_EQ(server_.requests()[1].query, "x=1");
}

// The name becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores.
struct SkipCase {
  std::string name;
  FakeResponse first;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter through WithParamInterface because the fixture already derives from Test;
// TestWithParam would bring in a second Test base.
class IpfsSkipTest : public IpfsRotationTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(IpfsSkipTest, FailingGatewayGivesWayToTheNext) {
  answer(1, GetParam().first);
  answer(2, FakeResponse::text(R"({"name":"Second"})"));
  auto result = fetch();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->name, "Second");
  EXPECT_THAT(paths(), ::testing::ElementsAre("/g1/ipfs/QmCid/meta.json", "/g2/ipfs/QmCid/meta.json"));
  // None of these failures may leave a rate-limit mark, or the gateway would be skipped by later
  // fetches too.
  EXPECT_FALSE(runtime::block_on(rotation().rate_limited_at(gateway(1))));
}

INSTANTIATE_TEST_SUITE_P(Cases, IpfsSkipTest,
                         ::testing::Values(SkipCase{"NotFound", FakeResponse::text("", 404)},
                                           SkipCase{"ServerError", FakeResponse::text("", 500)},
                                           SkipCase{"NotJson", FakeResponse::text("<html>busy</html>")},
                                           SkipCase{"EmptyArray", FakeResponse::text("[]")},
                                           SkipCase{"NoAnswer", FakeResponse::dropped()}),
                         [](const auto& info) { return info.param.name; });

// Unlike the empty array among the skip cases, an empty object counts as a document, so gateway 2
// is not asked.
TEST_F(IpfsRotationTest, EmptyObjectEndsTheRotationWithAnEmptyDocument) {
  answer(1, FakeResponse::text("{}"));
  answer(2, FakeResponse::text(R"({"name":"Never"})"));
  auto result = fetch();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), TokenMetadataResponse{});
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(IpfsRotationTest, DocumentFoundByThePathsEndsTheRotation) {
  answer(1, FakeResponse::text(R"({"name":7,"result":{"content":{"metadata":{"symbol":"R"}}}})"));
  answer(2, FakeResponse::text(R"({"name":"Never"})"));
  auto result = fetch();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->symbol, "R");
  EXPECT_FALSE(result->name);
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(IpfsRotationTest, RateLimitedGatewayIsLeftOutForThreeHundredSeconds) {
  answer(1, FakeResponse::text("", 429));
  answer(2, FakeResponse::text(R"({"name":"Second"})"));
  ASSERT_TRUE(fetch().ok());
  EXPECT_EQ(runtime::block_on(rotation().rate_limited_at(gateway(1))), kT0);

  // Gateway 1 would now succeed, so getting "Second" at 299 seconds proves it was skipped. At
  // exactly 300 seconds the mark has run out and it is asked first again.
  answer(1, FakeResponse::text(R"({"name":"First"})"));
  server_.clear_requests();
  now_s_ = kT0 + 299;
  EXPECT_EQ(fetch()->name, "Second");
  EXPECT_THAT(paths(), ::testing::ElementsAre("/g2/ipfs/QmCid/meta.json"));

  server_.clear_requests();
  now_s_ = kT0 + 300;
  EXPECT_EQ(fetch()->name, "First");
  EXPECT_THAT(paths(), ::testing::ElementsAre("/g1/ipfs/QmCid/meta.json"));
}

// With the clock set back, the mark's age is -10 seconds. That is below 300, yet it must not keep
// the gateway out.
TEST_F(IpfsRotationTest, MarkFromTheFutureDoesNotHold) {
  answer(1, FakeResponse::text("", 429));
  answer(2, FakeResponse::text(R"({"name":"Second"})"));
  ASSERT_TRUE(fetch().ok());
  answer(1, FakeResponse::text(R"({"name":"First"})"));
  now_s_ = kT0 - 10;
  EXPECT_EQ(fetch()->name, "First");
}

// The first fetch marks all five gateways. At 100 seconds every mark still holds, so the second
// fails with the same kind of error without sending a request.
TEST_F(IpfsRotationTest, AllGatewaysMarkedSendsNothing) {
  for (int n = 1; n <= 5; ++n) answer(n, FakeResponse::text("", 429));
  auto first = fetch();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(server_.request_count(), 5u);
  server_.clear_requests();
  now_s_ = kT0 + 100;
  auto second = fetch();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), std::string("All IPFS gateways failed for token ") + kMint);
  EXPECT_EQ(server_.request_count(), 0u);
}

// The body stalls for 3s against the 1s limit. Once an answer has begun, its failure is returned
// as the error, whereas a dropped connection moves on to the next gateway.
TEST_F(IpfsRotationTest, BrokenBodyEndsTheRotation) {
  answer(1, FakeResponse::text(std::string(R"({"name":")") + std::string(100, 'x') + "\"}").stall_body(10, 3s));
  answer(2, FakeResponse::text(R"({"name":"Never"})"));
  auto result = fetch();
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), ::testing::HasSubstr("timed out"));
  EXPECT_THAT(paths(), ::testing::ElementsAre("/g1/ipfs/QmCid/meta.json"));
}

}  // namespace
}  // namespace quorvel::stream::metadata
