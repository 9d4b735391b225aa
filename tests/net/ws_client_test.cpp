#include "net/ws_client.hpp"

#include <gmock/gmock.h>

#include "fakes/token_stream.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

namespace quorvel::net {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

TEST(ParseWsUrl, ReadsSchemeHostPortAndTarget) {
  struct Case {
    const char* url;
    bool tls;
    const char* host;
    const char* port;
    const char* target;
  };
  const Case cases[] = {
      {"wss://stream.example.com", true, "stream.example.com", "443", "/"},
      {"ws://127.0.0.1:9001/api/data?key=1", false, "127.0.0.1", "9001", "/api/data?key=1"},
      {"WSS://Stream.Example.com:8443/x", true, "stream.example.com", "8443", "/x"},
      {"ws://[::1]:7000/", false, "::1", "7000", "/"},
  };
  for (const auto& c : cases) {
    auto endpoint = parse_ws_url(c.url);
    ASSERT_TRUE(endpoint.ok()) << c.url << ": " << endpoint.error();
    EXPECT_EQ(endpoint->tls, c.tls) << c.url;
    EXPECT_EQ(endpoint->host, c.host) << c.url;
    EXPECT_EQ(endpoint->port, c.port) << c.url;
    EXPECT_EQ(endpoint->target, c.target) << c.url;
  }
  for (const char* bad : {"", "not a url", "https://example.com/", "ws://"}) {
    auto endpoint = parse_ws_url(bad);
    ASSERT_FALSE(endpoint.ok()) << bad;
    EXPECT_THAT(endpoint.error(), ::testing::StartsWith("Invalid URL: ")) << bad;
  }
}

class WsClientTest : public ::testing::Test {
 protected:
  runtime::Result<std::shared_ptr<WsConnection>> connect(const std::string& url, WsClientOptions options = {}) {
    return runtime::block_on(WsConnection::connect(parse_ws_url(url).value(), std::move(options)));
  }
  static runtime::Result<WsMessage> read(WsConnection& connection) { return runtime::block_on(connection.read()); }

  runtime::ScopedRuntime runtime_;
};

TEST_F(WsClientTest, ExchangesMessagesOverPlainAndTlsLinks) {
  const auto certificate = fakes::make_test_certificate({"127.0.0.1"});
  for (bool tls : {false, true}) {
    fakes::TokenStreamOptions options;
    if (tls) options.tls = certificate;
    fakes::FakeTokenStream stream(options);
    stream.set_script({.steps = {fakes::StreamStep::ping("ping-7"), fakes::StreamStep::text("hello"),
                                 fakes::StreamStep::binary(std::string("\x00\xff", 2))}});
    WsClientOptions client_options;
    client_options.ca_pem = certificate.cert_pem;
    auto connected = connect(stream.url(), client_options);
    ASSERT_TRUE(connected.ok()) << connected.error();
    auto& connection = **connected;
    ASSERT_TRUE(runtime::block_on(connection.send_text("subscribe")).ok());
    auto text = read(connection);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(text->kind, WsMessageKind::Text);
    EXPECT_EQ(text->data, "hello");
    auto binary = read(connection);
    EXPECT_EQ(binary->kind, WsMessageKind::Binary);
    EXPECT_EQ(binary->data, std::string("\x00\xff", 2));
    // A close drains what is in flight, so it waits for the client's frames.
    ASSERT_TRUE(stream.wait_until([](const auto& r) { return !r[0].texts.empty() && !r[0].pongs.empty(); }));
    stream.send(1, fakes::StreamStep::close("bye now"));
    auto close = read(connection);
    ASSERT_TRUE(close.ok()) << close.error();
    EXPECT_EQ(close->kind, WsMessageKind::Close);
    EXPECT_EQ(close->data, "bye now");
    EXPECT_THAT(stream.record(1).texts, ElementsAre("subscribe"));
    EXPECT_THAT(stream.record(1).pongs, ElementsAre("ping-7"));
  }
}

// The client reads ahead of its reader; what it read comes in order, the
// close last, and nothing after it.
TEST_F(WsClientTest, MessagesReadAheadComeInOrderUpToTheClose) {
  constexpr int kMessages = 300;  // past what the client reads ahead
  fakes::StreamScript script;
  for (int i = 0; i < kMessages; ++i) script.steps.push_back(fakes::StreamStep::text("m" + std::to_string(i)));
  script.steps.push_back(fakes::StreamStep::close("done"));
  fakes::FakeTokenStream stream;
  stream.set_script(script);
  auto connected = connect(stream.url());
  ASSERT_TRUE(connected.ok()) << connected.error();
  auto& connection = **connected;
  for (int i = 0; i < kMessages; ++i) {
    auto message = read(connection);
    ASSERT_TRUE(message.ok()) << message.error();
    ASSERT_EQ(message->data, "m" + std::to_string(i));
  }
  auto close = read(connection);
  ASSERT_TRUE(close.ok()) << close.error();
  EXPECT_EQ(close->kind, WsMessageKind::Close);
  EXPECT_EQ(close->data, "done");
  auto after = read(connection);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "connection closed");

  // Closed by its owner, a link hands out nothing more of what it read ahead.
  stream.set_script(script);
  auto closing = connect(stream.url());
  ASSERT_TRUE(closing.ok()) << closing.error();
  ASSERT_TRUE(read(**closing).ok());
  ASSERT_TRUE(stream.wait_until([](const auto& r) { return r.size() == 2 && r[1].steps_sent > 100; }));
  (*closing)->close();
  auto late = read(**closing);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "connection closed");
}

TEST_F(WsClientTest, RefusesPeersThatFailTheTlsChecks) {
  struct Case {
    const char* label;
    std::vector<std::string> names;  // of the server's certificate
    bool trusted;
  };
  const Case cases[] = {
      {"untrusted issuer", {"127.0.0.1"}, false},
      {"other host name", {"stream.example.com"}, true},
  };
  for (const auto& c : cases) {
    const auto certificate = fakes::make_test_certificate(c.names);
    fakes::FakeTokenStream stream({.tls = certificate});
    WsClientOptions options;
    if (c.trusted) options.ca_pem = certificate.cert_pem;
    auto connected = connect(stream.url(), options);
    ASSERT_FALSE(connected.ok()) << c.label;
    EXPECT_THAT(connected.error(), HasSubstr("certificate verify failed")) << c.label;
  }
}

TEST_F(WsClientTest, EndsAndFailuresOfALink) {
  fakes::FakeTokenStream refusing;
  refusing.set_script({.refuse_upgrade = true});
  auto refused = connect(refusing.url());
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), HasSubstr("declined"));

  fakes::FakeTokenStream dropping;
  dropping.set_script({.steps = {fakes::StreamStep::drop()}});
  auto dropped = connect(dropping.url());
  ASSERT_TRUE(dropped.ok());
  auto end = read(**dropped);
  ASSERT_TRUE(end.ok()) << end.error();
  EXPECT_EQ(end->kind, WsMessageKind::End);

  fakes::FakeTokenStream oversized;
  oversized.set_script({.steps = {fakes::StreamStep::text(std::string(1024 * 1024, 'a')),
                                  fakes::StreamStep::text(std::string(1024 * 1024 + 1, 'b'))}});
  auto big = connect(oversized.url());
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(read(**big)->data.size(), 1024u * 1024u);
  auto refused_frame = read(**big);
  ASSERT_FALSE(refused_frame.ok());
  EXPECT_THAT(refused_frame.error(), HasSubstr("exceeded the locally configured limit"));

  auto closed = connect(dropping.url());
  ASSERT_TRUE(closed.ok());
  (*closed)->close();
  EXPECT_FALSE(runtime::block_on((*closed)->send_text("late")).ok());
}

class WsClientTimeTest : public ::testing::Test {
 protected:
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  fakes::FakeTokenStream stream_;
};

TEST_F(WsClientTimeTest, AHandshakeThatNeverEndsTimesOut) {
  stream_.set_script({.stall_handshake = true});
  auto endpoint = parse_ws_url(stream_.url()).value();
  auto attempt = runtime::spawn(WsConnection::connect(endpoint, {}));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  ASSERT_TRUE(stream_.wait_for_connections(1));
  clock_.advance(9s);
  EXPECT_FALSE(attempt.is_finished());
  clock_.advance(1s);
  auto outcome = runtime::block_on(attempt.join());
  ASSERT_TRUE(outcome.ok());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error(), "handshake time-out after 10 s");
}

TEST_F(WsClientTimeTest, ASilentLinkFailsTheReadAfterItsIdleLimit) {
  stream_.set_script({.read_limit = 0});
  auto connected = runtime::block_on(WsConnection::connect(parse_ws_url(stream_.url()).value(), {}));
  ASSERT_TRUE(connected.ok());
  std::shared_ptr<WsConnection> connection = *connected;
  auto reading = runtime::spawn([](std::shared_ptr<WsConnection> c) -> runtime::Task<runtime::Result<WsMessage>> {
    co_return co_await c->read();
  }(connection));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));  // the read's silence watch
  ASSERT_TRUE(runtime::block_on(connection->send_ping("")).ok());  // unanswered
  clock_.advance(59s);
  EXPECT_FALSE(reading.is_finished());
  clock_.advance(1s);
  auto outcome = runtime::block_on(reading.join());
  ASSERT_TRUE(outcome.ok());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error(), "nothing received for 60 s");
}

// Any control frame from the peer counts as a sign of life. The peer's ping
// is used here because the client's pong to it shows the frame has arrived.
TEST_F(WsClientTimeTest, ControlFramesKeepAReadAlive) {
  auto connected = runtime::block_on(WsConnection::connect(parse_ws_url(stream_.url()).value(), {}));
  ASSERT_TRUE(connected.ok());
  std::shared_ptr<WsConnection> connection = *connected;
  auto reading = runtime::spawn([](std::shared_ptr<WsConnection> c) -> runtime::Task<runtime::Result<WsMessage>> {
    co_return co_await c->read();
  }(connection));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(50s);
  stream_.send(1, fakes::StreamStep::ping("alive"));
  ASSERT_TRUE(stream_.wait_until([](const auto& r) { return !r.empty() && !r[0].pongs.empty(); }));
  clock_.advance(50s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));  // the watch slept again instead of dropping the link
  EXPECT_FALSE(reading.is_finished());
  clock_.advance(10s);
  auto outcome = runtime::block_on(reading.join());
  ASSERT_TRUE(outcome.ok());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error(), "nothing received for 60 s");
}

}  // namespace
}  // namespace quorvel::net
