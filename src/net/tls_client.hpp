#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

// Kept free of Asio headers: only the net code that opens TLS streams needs
// the full context type.
namespace boost::asio::ssl {
class context;
}
struct ssl_st;

namespace quorvel::net {

struct TlsClientOptions {
  // PEM certificates trusted instead of the system store when not empty.
  std::string ca_pem;
};

// A client context for TLS 1.2 or newer that verifies the peer's chain.
runtime::Result<std::shared_ptr<boost::asio::ssl::context>> make_tls_client_context(const TlsClientOptions& options);

// The process-wide client context on the system CA store, made on first use.
boost::asio::ssl::context& shared_tls_client_context();

// Call on a stream's native handle before its handshake: sends the host
// name (SNI) unless `host` is an IP literal and makes the handshake fail
// unless the certificate names `host`.
runtime::Status prepare_tls_client(ssl_st* ssl, const std::string& host);

}  // namespace quorvel::net
