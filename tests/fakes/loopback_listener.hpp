#pragma once

#include <cstdint>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "fakes/test_certificate.hpp"

// What every loopback fake does before it serves: its TLS server context and
// its listening socket.
namespace quorvel::fakes {

// The TLS server context that presents `certificate`; none for plain TCP.
std::optional<boost::asio::ssl::context> server_tls(const std::optional<TestCertificate>& certificate);

// Opens `acceptor` on 127.0.0.1 on a free port and gives that port.
std::uint16_t listen_on_loopback(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace quorvel::fakes
