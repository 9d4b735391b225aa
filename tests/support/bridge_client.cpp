/*
 * Gives tests a blocking HTTP request and a websocket client, both against a server on the
 * loopback address. A client comes from BridgeClient::connect, after which call sends a numbered
 * command and reads frames until one with the same number arrives. Frames read in between are set
 * aside in others_ until take_other_frames collects them. Waiting works by running the client's
 * own io_context on the calling thread, so nothing is received between calls.
 */
#include "support/bridge_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace quorvel::testing {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char may hold.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<std::string> HttpAnswer::header(const std::string& name) const {
  // Names are lowered both here and when stored, so lookups ignore case.
  auto it = headers.find(lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

HttpAnswer http_request(std::uint16_t port, const std::string& target, const std::string& host,
                        const std::string& method) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(10));
  stream.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  http::request<http::string_body> request(http::string_to_verb(method), target, 11);
  request.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Raised above the library's default, since a larger body would make the read fail.
  parser.body_limit(64 * 1024 * 1024);
  // An answer to HEAD may announce a length but has no body; without this the read would wait for
  // bytes that never come.
  if (method == "HEAD") parser.skip(true);
  http::read(stream, buffer, parser);
  HttpAnswer answer;
  answer.status = static_cast<int>(parser.get().result_int());
  // A header sent more than once keeps only its last value.
  for (const auto& field : parser.get()) answer.headers[lower(std::string(field.name_string()))] = field.value();
  answer.body = parser.get().body();
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return answer;
}

struct BridgeClient::Impl {
  // Declared before the stream that refers to it, so it is destroyed after it.
  net::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
};

BridgeClient::BridgeClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BridgeClient::~BridgeClient() { close(); }

// Only a refused handshake gives null, with the HTTP status stored if the caller passed a pointer;
// a failed TCP connection throws. Empty host and origin fields stand for the server's own address.
std::unique_ptr<BridgeClient> BridgeClient::connect(std::uint16_t port, const Handshake& h, int* refused_status) {
  auto impl = std::make_unique<Impl>();
  auto& lowest = beast::get_lowest_layer(impl->ws);
  lowest.expires_after(std::chrono::seconds(10));
  lowest.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  const std::string own = "127.0.0.1:" + std::to_string(port);
  const std::string origin = h.origin.empty() ? "http://" + own : h.origin;
  const bool send_origin = h.send_origin;
  impl->ws.set_option(websocket::stream_base::decorator([origin, send_origin](websocket::request_type& req) {
    if (send_origin) req.set(http::field::origin, origin);
  }));
  impl->ws.read_message_max(64 * 1024 * 1024);
  const std::string target = h.send_token ? h.path + "?token=" + h.token : h.path;
  websocket::response_type response;
  beast::error_code ec;
  impl->ws.handshake(response, h.host.empty() ? own : h.host, target, ec);
  if (ec) {
    if (refused_status) *refused_status = static_cast<int>(response.result_int());
    return nullptr;
  }
  // Lifts the ten-second limit set above, which would otherwise also cut off later reads.
  lowest.expires_never();
  return std::unique_ptr<BridgeClient>(new BridgeClient(std::move(impl)));
}

void BridgeClient::send_text(const std::string& text) {
  impl_->ws.text(true);
  impl_->ws.write(net::buffer(text));
}

std::optional<nlohmann::json> BridgeClient::receive(std::chrono::milliseconds wait) {
  auto text = receive_text(wait);
  if (!text) return std::nullopt;
  return nlohmann::json::parse(*text);
}

// Null stands for a timeout as well as for a closed or failed connection; the caller cannot tell
// them apart.
std::optional<std::string> BridgeClient::receive_text(std::chrono::milliseconds wait) {
  beast::flat_buffer buffer;
  beast::error_code ec;
  impl_->ws.async_read(buffer, [&](beast::error_code e, std::size_t) { ec = e; });
  // A context that ran out of work stays stopped, so without a restart the second receive would
  // return at once.
  impl_->ioc.restart();
  impl_->ioc.run_for(wait);
  if (!impl_->ioc.stopped()) {
    // Nothing came in time: give up the read, which also ends the connection.
    beast::get_lowest_layer(impl_->ws).cancel();
    impl_->ioc.restart();
    // Lets the cancelled read finish before returning, because its handler writes to the local ec
    // and buffer.
    impl_->ioc.run();
    return std::nullopt;
  }
  if (ec) return std::nullopt;
  return beast::buffers_to_string(buffer.data());
}

nlohmann::json BridgeClient::call(const std::string& command, const nlohmann::json& args) {
  const std::int64_t id = next_id_++;
  send_text(nlohmann::json{{"id", id}, {"cmd", command}, {"args", args}}.dump());
  for (;;) {
    // The wait applies to each frame, so a steady flow of other frames can stretch the whole call
    // beyond it.
    auto frame = receive();
    if (!frame) return nlohmann::json{{"err", "no answer"}};
    if (frame->contains("id") && (*frame)["id"] == id) return *frame;
    others_.push_back(std::move(*frame));
  }
}

std::vector<nlohmann::json> BridgeClient::take_other_frames() { return std::exchange(others_, {}); }

// May be called repeatedly, as the destructor does after an explicit close. Sending or receiving
// afterwards is not allowed, since impl_ is then null. The socket is shut without a websocket
// close frame.
void BridgeClient::close() {
  if (!impl_) return;
  beast::error_code ignored;
  beast::get_lowest_layer(impl_->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(impl_->ws).socket().close(ignored);
  impl_.reset();
}

}  // namespace quorvel::testing
