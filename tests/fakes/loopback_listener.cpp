#include "fakes/loopback_listener.hpp"

#include <boost/asio/buffer.hpp>

namespace quorvel::fakes {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::optional<asio::ssl::context> server_tls(const std::optional<TestCertificate>& certificate) {
  if (!certificate) return std::nullopt;
  std::optional<asio::ssl::context> tls(std::in_place, asio::ssl::context::tls_server);
  tls->use_certificate_chain(asio::buffer(certificate->cert_pem));
  tls->use_private_key(asio::buffer(certificate->key_pem), asio::ssl::context::pem);
  return tls;
}

std::uint16_t listen_on_loopback(tcp::acceptor& acceptor) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
  return acceptor.local_endpoint().port();
}

}  // namespace quorvel::fakes
