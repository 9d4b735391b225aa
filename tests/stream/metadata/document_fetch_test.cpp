/*
 * Checks the download of a token's metadata document from a local fake server: which failures get
 * a second attempt, how long rate limits are waited out, and which addresses and redirects are
 * refused. Each test scripts the server's answers and then compares the result with the number of
 * requests that arrived. Waits between rate-limited attempts run on a manual clock that the tests
 * advance by hand, while the request time limit runs in real time.
 */
#include "stream/metadata/document_fetch.hpp"

#include <atomic>
#include <deque>
#include <mutex>

#include <gmock/gmock.h>

#include "fakes/http_server.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

namespace quorvel::stream::metadata {
namespace {

using fakes::FakeResponse;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

const char* const kDocument = R"({"name":"Pepe","symbol":"PEPE"})";

// Answers GET /meta.json from a script, one answer per request; the last repeats.
class ScriptedDocument {
 public:
  // The handler keeps a pointer to this object, so it must live until the last request is
  // answered. The script needs at least one answer, since front() is taken without a check.
  ScriptedDocument(fakes::HttpServer& server, std::vector<FakeResponse> script) : script_(script.begin(), script.end()) {
    server.on("GET", "/meta.json", [this](const fakes::RecordedRequest&) {
      std::lock_guard lock(mutex_);
      FakeResponse next = script_.front();
      // The last answer stays in the queue, so a script of one serves both attempts alike.
      if (script_.size() > 1) script_.pop_front();
      return next;
    });
  }

 private:
  std::mutex mutex_;
  std::deque<FakeResponse> script_;
};

class DocumentFetchTest : public ::testing::Test {
 protected:
  // Loopback is allowed by default because the fake server itself listens there; with false, its
  // address is refused.
  runtime::Result<TokenMetadataResponse> fetch(std::string url, std::uint64_t timeout_secs = 5, bool allow_loopback = true) {
    return runtime::block_on(fetch_metadata_with_retry(std::move(url), timeout_secs, allow_loopback));
  }

  // Declared before the runtime, so it is in place when the runtime starts and still there when it
  // stops.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  fakes::HttpServer server_;
};

TEST_F(DocumentFetchTest, ReadsTheDocumentWithTheBrowserUserAgent) {
  ScriptedDocument doc(server_, {FakeResponse::text(kDocument)});
  auto result = fetch(server_.url("/meta.json"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->name, "Pepe");
  EXPECT_EQ(result->symbol, "PEPE");
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
}

// The error is compared as a prefix, since some messages end in details of the failed connection.
struct AttemptCase {
  std::string name;
  std::vector<FakeResponse> answers;
  std::optional<std::string> error;  // none: the document is returned
  std::size_t requests;
};

void PrintTo(const AttemptCase& c, std::ostream* os) { *os << c.name; }

class DocumentAttemptsTest : public DocumentFetchTest, public ::testing::WithParamInterface<AttemptCase> {};

TEST_P(DocumentAttemptsTest, SecondAttemptDecides) {
  ScriptedDocument doc(server_, GetParam().answers);
  auto result = fetch(server_.url("/meta.json"));
  if (GetParam().error) {
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), StartsWith(*GetParam().error));
  } else {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->name, "Pepe");
  }
  // Two requests in each case, with nobody asleep on the clock: apart from rate limits, the second
  // attempt follows at once.
  EXPECT_EQ(server_.request_count(), GetParam().requests);
  EXPECT_EQ(clock_.sleepers(), 0u);
}

// "NotFoundTwice" answers 500 and then 404, and the 404 is what gets reported, so the error comes
// from the last attempt. Cases with a single answer get it twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentAttemptsTest,
    ::testing::Values(
        AttemptCase{"ServerErrorThenDocument", {FakeResponse::text("oops", 500), FakeResponse::text(kDocument)},
                    std::nullopt, 2},
        AttemptCase{"NotFoundTwice", {FakeResponse::text("", 500), FakeResponse::text("", 404)},
                    "HTTP error: 404 Not Found", 2},
        AttemptCase{"UnknownStatus", {FakeResponse::text("", 599)}, "HTTP error: 599 <unknown status code>", 2},
        AttemptCase{"OnlyADescription", {FakeResponse::text(R"({"description":1})")}, "Failed to parse metadata JSON", 2},
        AttemptCase{"NotJsonThenDocument", {FakeResponse::text("<html>"), FakeResponse::text(kDocument)}, std::nullopt, 2},
        AttemptCase{"NoAnswerTwice", {FakeResponse::dropped()}, "Failed to fetch metadata: ", 2},
        AttemptCase{"NoAnswerThenDocument", {FakeResponse::dropped(), FakeResponse::text(kDocument)}, std::nullopt, 2}),
    [](const auto& info) { return info.param.name; });

// An empty object is a valid document, unlike the answers above that fail to parse, and must not
// be turned into an error.
TEST_F(DocumentFetchTest, EmptyObjectComesBackWithEveryFieldAbsent) {
  ScriptedDocument doc(server_, {FakeResponse::text("{}")});
  auto result = fetch(server_.url("/meta.json"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), TokenMetadataResponse{});
}

TEST_F(DocumentFetchTest, TwoRateLimitsFailAfterFifteenSecondsOfWaiting) {
  ScriptedDocument doc(server_, {FakeResponse::text("slow down", 429)});
  auto handle = runtime::spawn(fetch_metadata_with_retry(server_.url("/meta.json"), 5, true));
  // The clock may be advanced only once the task is asleep. Moved earlier, the time would pass
  // before the wait began, and the wait would then start from the later moment.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  // The first wait is 5 s: at 4999 ms there is still one request, and 1 ms later the second goes
  // out. The second wait is 10 s, so the task is unfinished after 9 s and done after one more, 15
  // s in all, with no third request.
  clock_.advance(4999ms);
  EXPECT_EQ(server_.request_count(), 1u);
  clock_.advance(1ms);
  ASSERT_TRUE(server_.wait_for_requests(2, 5s));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(9s);
  EXPECT_FALSE(handle.is_finished());
  clock_.advance(1s);
  auto result = runtime::block_on(handle.join());
  ASSERT_TRUE(result.ok());
  // Two results are nested: the outer one says that the task was joined, the inner one is the
  // outcome of the fetch.
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error(), "Failed to fetch metadata after retries");
  EXPECT_EQ(server_.request_count(), 2u);
}

// After a single rate limit the wait is just the first 5 s, and the document from the second
// attempt is returned as usual.
TEST_F(DocumentFetchTest, RateLimitThenDocumentAfterFiveSeconds) {
  ScriptedDocument doc(server_, {FakeResponse::text("", 429), FakeResponse::text(kDocument)});
  auto handle = runtime::spawn(fetch_metadata_with_retry(server_.url("/meta.json"), 5, true));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(5s);
  auto result = runtime::block_on(handle.join());
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->ok()) << result->error();
  EXPECT_EQ(result->value().name, "Pepe");
}

// The body stalls for 3 s against a limit of 1 s. Here the headers have already arrived, so the
// error lacks the "Failed to fetch metadata" prefix of a request that got no answer, and there is
// one request instead of two.
TEST_F(DocumentFetchTest, BodyThatRunsIntoTheTimeOutGetsNoSecondAttempt) {
  ScriptedDocument doc(server_, {FakeResponse::text(std::string(R"({"name":"Pepe","description":")") +
                                                    std::string(200, 'x') + "\"}")
                                     .stall_body(20, 3s)});
  auto result = fetch(server_.url("/meta.json"), 1);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr("timed out"));
  EXPECT_THAT(result.error(), ::testing::Not(StartsWith("Failed to fetch metadata")));
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(DocumentFetchTest, OversizedBodyFailsAtOnce) {
  // One byte over the limit of 1048576, the smallest body that has to be refused. Asking again
  // would bring the same body, and the count below confirms that it is not done.
  ScriptedDocument doc(server_, {FakeResponse::text(std::string(kMaxDocumentBytes + 1, ' '))});
  auto result = fetch(server_.url("/meta.json"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Response body larger than 1048576 bytes");
  EXPECT_EQ(server_.request_count(), 1u);
}

struct SafetyCase {
  std::string name;
  bool allow_loopback;
  std::vector<FakeResponse> answers;
  std::string error;
};

void PrintTo(const SafetyCase& c, std::ostream* os) { *os << c.name; }

class DocumentSafetyTest : public DocumentFetchTest, public ::testing::WithParamInterface<SafetyCase> {};

TEST_P(DocumentSafetyTest, CreatorChosenAddressesAreFenced) {
  ScriptedDocument doc(server_, GetParam().answers);
  // Closes a loop for "EndlessRedirects": /meta.json sends the client to /hop, and /hop sends it
  // back. The other cases do not reach this path.
  server_.on("GET", "/hop", FakeResponse::redirect("/meta.json"));
  auto result = fetch(server_.url("/meta.json"), 5, GetParam().allow_loopback);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), StartsWith(GetParam().error));
}

// The redirect cases allow loopback, so the first request gets through and the refusal has to come
// from the redirect's target. This shows that the address check is applied to each hop and not
// just to the URL passed in.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentSafetyTest,
    ::testing::Values(
        SafetyCase{"LoopbackRefusedUnlessAllowed", false, {FakeResponse::text(kDocument)},
                   "Failed to fetch metadata: Connection to this address is not allowed"},
        SafetyCase{"RedirectToAPrivateAddress", true, {FakeResponse::redirect("http://10.0.0.1:9/secret")},
                   "Failed to fetch metadata: Connection to this address is not allowed"},
        SafetyCase{"RedirectToLinkLocalMetadataService", true,
                   {FakeResponse::redirect("http://169.254.169.254/secret")},
                   "Failed to fetch metadata: Connection to this address is not allowed"},
        SafetyCase{"RedirectToAFile", true, {FakeResponse::redirect("file:///etc/passwd")}, "Failed to fetch metadata: "},
        SafetyCase{"EndlessRedirects", true, {FakeResponse::redirect("/hop")}, "Failed to fetch metadata: "}),
    [](const auto& info) { return info.param.name; });

// The table above looks at the error alone; this adds that the refusal comes before any request
// reaches the server.
TEST_F(DocumentFetchTest, LoopbackRefusalSendsNothing) {
  ScriptedDocument doc(server_, {FakeResponse::text(kDocument)});
  auto result = fetch(server_.url("/meta.json"), 5, false);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(server_.request_count(), 0u);
}

// Two hops, one to a relative path and one to a full URL, both of which must resolve. The document
// then comes back as if it had been asked for directly.
TEST_F(DocumentFetchTest, AFewRedirectsAreFollowed) {
  ScriptedDocument doc(server_, {FakeResponse::text(kDocument)});
  server_.on("GET", "/a", FakeResponse::redirect("/b"));
  server_.on("GET", "/b", FakeResponse::redirect(server_.url("/meta.json")));
  auto result = fetch(server_.url("/a"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->name, "Pepe");
}

}  // namespace
}  // namespace quorvel::stream::metadata
