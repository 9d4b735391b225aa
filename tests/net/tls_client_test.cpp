#include "net/tls_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <gmock/gmock.h>

#include "fakes/http_server.hpp"

namespace quorvel::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// A handshake and one GET over a Beast TLS stream, as the WebSocket clients
// open theirs. Returns the answer's body or the failure.
runtime::Result<std::string> fetch(asio::ssl::context& ctx, std::uint16_t port, const std::string& host) {
  asio::io_context ioc;
  beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
  if (auto prepared = prepare_tls_client(stream.native_handle(), host); !prepared) {
    return runtime::Result<std::string>::failure(prepared.error());
  }
  beast::error_code ec;
  beast::get_lowest_layer(stream).connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (!ec) stream.handshake(asio::ssl::stream_base::client, ec);
  if (ec) return runtime::Result<std::string>::failure(ec.message());
  http::request<http::empty_body> req{http::verb::get, "/hello", 11};
  req.set(http::field::host, host);
  http::write(stream, req, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  if (!ec) http::read(stream, buffer, res, ec);
  if (ec) return runtime::Result<std::string>::failure(ec.message());
  return res.body();
}

TEST(TlsClient, VerifiesChainAndHostName) {
  auto for_ip = fakes::make_test_certificate({"127.0.0.1"});
  auto for_name = fakes::make_test_certificate({"localhost"});
  struct Case {
    const char* name;
    fakes::TestCertificate served;
    std::string trusted_pem;  // empty: the shared context on the system store
    std::string host;
    bool succeeds;
  };
  const Case cases[] = {
      {"trusted, IP named", for_ip, for_ip.cert_pem, "127.0.0.1", true},
      {"trusted, host named", for_name, for_name.cert_pem, "localhost", true},
      {"unknown authority", for_ip, "", "127.0.0.1", false},
      {"other authority", for_ip, for_name.cert_pem, "127.0.0.1", false},
      {"IP not named", for_name, for_name.cert_pem, "127.0.0.1", false},
      {"host not named", for_name, for_name.cert_pem, "other.invalid", false},
      {"name where the IP is named", for_ip, for_ip.cert_pem, "localhost", false},
  };
  for (const auto& c : cases) {
    fakes::HttpServer server(fakes::HttpServerOptions{c.served});
    server.on("GET", "/hello", fakes::FakeResponse::text("over tls"));
    std::shared_ptr<asio::ssl::context> own;
    if (!c.trusted_pem.empty()) {
      auto made = make_tls_client_context(TlsClientOptions{c.trusted_pem});
      ASSERT_TRUE(made.ok()) << made.error();
      own = made.value();
    }
    auto body = fetch(own ? *own : shared_tls_client_context(), server.port(), c.host);
    if (c.succeeds) {
      ASSERT_TRUE(body.ok()) << c.name << ": " << body.error();
      EXPECT_EQ(body.value(), "over tls") << c.name;
    } else {
      ASSERT_FALSE(body.ok()) << c.name;
      EXPECT_THAT(body.error(), ::testing::HasSubstr("certificate verify failed")) << c.name;
      EXPECT_EQ(server.request_count(), 0u) << c.name;
    }
  }
}

TEST(TlsClient, ServerNameIsSentForHostNamesOnly) {
  auto cert = fakes::make_test_certificate({"127.0.0.1", "localhost"});
  for (std::string host : {"localhost", "127.0.0.1"}) {
    auto ctx = make_tls_client_context(TlsClientOptions{cert.cert_pem});
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    asio::io_context ioc;
    beast::ssl_stream<beast::tcp_stream> stream(ioc, *ctx.value());
    ASSERT_TRUE(prepare_tls_client(stream.native_handle(), host).ok());
    const char* sni = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
    EXPECT_EQ(sni ? std::string(sni) : std::string(), host == "localhost" ? host : "") << host;
  }
}

TEST(TlsClient, BadTrustStoreIsAnError) {
  auto made = make_tls_client_context(TlsClientOptions{"-----BEGIN CERTIFICATE-----\nnot base64\n"});
  ASSERT_FALSE(made.ok());
  EXPECT_THAT(made.error(), ::testing::StartsWith("TLS trust store: "));
}

}  // namespace
}  // namespace quorvel::net
