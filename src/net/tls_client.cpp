/*
 * Sets up the client side of TLS on OpenSSL through Asio. A context carries the protocol floor and
 * the trusted certificates and can serve many streams, while prepare_tls_client() adds to a single
 * stream the host it has to prove. Both parts are needed: the context checks who signed the
 * certificate, the stream whom it was issued to.
 */
#include "net/tls_client.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ssl/context.hpp>

namespace quorvel::net {
namespace {

namespace ssl = boost::asio::ssl;

// The buffer fits the larger, 16-byte IPv6 form. inet_pton takes "::1" but not "[::1]", so a
// bracketed host counts as a name.
bool is_ip_literal(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::string openssl_error(const char* what) {
  // Takes the oldest queued error and then empties this thread's queue, so that a later failure
  // does not report a leftover.
  unsigned long code = ERR_get_error();
  char text[256] = {};
  if (code) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return std::string(what) + (code ? std::string(": ") + text : std::string());
}

}  // namespace

runtime::Result<std::shared_ptr<ssl::context>> make_tls_client_context(const TlsClientOptions& options) {
  using Out = runtime::Result<std::shared_ptr<ssl::context>>;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                   ec);
  if (ec) return Out::failure("TLS context: " + ec.message());
  if (options.ca_pem.empty()) {
    ctx->set_default_verify_paths(ec);
  } else {
    ctx->add_certificate_authority(boost::asio::buffer(options.ca_pem), ec);
  }
  if (ec) return Out::failure("TLS trust store: " + ec.message());
  ctx->set_verify_mode(ssl::verify_peer, ec);
  if (ec) return Out::failure("TLS context: " + ec.message());
  return ctx;
}

ssl::context& shared_tls_client_context() {
  // A failure to read the system store leaves a context that trusts nothing,
  // so every handshake fails closed.
  static const std::shared_ptr<ssl::context> shared = [] {
    auto made = make_tls_client_context({});
    if (made) return std::move(made).value();
    auto fallback = std::make_shared<ssl::context>(ssl::context::tls_client);
    fallback->set_verify_mode(ssl::verify_peer);
    return fallback;
  }();
  return *shared;
}

runtime::Status prepare_tls_client(ssl_st* ssl, const std::string& host) {
  if (!ssl) return runtime::Status::failure("TLS stream missing");
  if (host.empty()) return runtime::Status::failure("TLS host name missing");
  SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
  // SNI carries host names only, so for an address none is sent and the certificate is matched
  // against its IP entries.
  if (is_ip_literal(host)) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return runtime::Status::failure(openssl_error("TLS peer address"));
    return {};
  }
  if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) return runtime::Status::failure(openssl_error("TLS server name"));
  // SNI only tells the server which certificate to present; this call makes verification compare
  // the name in it.
  if (SSL_set1_host(ssl, host.c_str()) != 1) return runtime::Status::failure(openssl_error("TLS host name check"));
  return {};
}

}  // namespace quorvel::net
