/*
 * Asks an NTP server over UDP for its time and checks the answer before returning it. A query
 * resolves the host to an IPv4 address, opens its own socket, sends one request and waits for the
 * matching reply, which must then pass checks of size, mode, stratum and distance from the local
 * clock. The result is the server's transmit stamp in whole seconds, with neither its fraction nor
 * a correction for latency. Calls block and share no state in this code.
 */
#include "upkeep/time_sync/ntp_query.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/clock.hpp"
#include "utils/console_line.hpp"

namespace quorvel::upkeep::time_sync {
namespace {

constexpr std::size_t kPacketSize = 48;
constexpr std::uint8_t kClientRequest = 0x1B;  // leap 0, version 3, mode 3
constexpr std::uint8_t kServerMode = 4;
constexpr std::uint32_t kSecondsFrom1900To1970 = 2'208'988'800U;
constexpr std::int64_t kMaxPlausibleDiffMs = 315'360'000'000;  // 3,650 days
constexpr std::int64_t kHighLatencyMs = 1000;
// Byte offsets of two 8-byte stamps in the packet, each holding 4 bytes of seconds and 4 of
// fraction, big-endian.
constexpr std::size_t kOriginateAt = 24;
constexpr std::size_t kTransmitAt = 40;

using Packet = std::array<unsigned char, kPacketSize>;

// Each byte is widened before its shift, because a promoted int would overflow for a top byte of
// 0x80 or more. Bytes 00 00 01 02 give 258.
std::uint32_t read_be32(const unsigned char* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

std::string os_error(int code) { return std::strerror(code); }

// Owns the descriptor and closes it on every return path; copying is barred because two owners
// would close it twice. A negative descriptor is accepted, so a failed ::socket can be tested
// after construction.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct AddrinfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

runtime::Result<sockaddr_in> resolve_ipv4(const std::string& server) {
  const auto colon = server.rfind(':');
  // The split is at the last colon, so "host:123" gives "host" and "123". Without a colon no
  // look-up is made.
  if (colon == std::string::npos) {
    return runtime::Result<sockaddr_in>::failure(fmt::format("Failed to resolve {}: invalid socket address", server));
  }
  const std::string host = server.substr(0, colon);
  const std::string port = server.substr(colon + 1);
  addrinfo hints{};
  // Asking for datagram sockets avoids one entry per socket type for the same address. The family
  // stays open, so IPv6 entries may appear; the loop passes over them, and a host with nothing
  // else gets its own error.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return runtime::Result<sockaddr_in>::failure(fmt::format("Failed to resolve {}: {}", server, ::gai_strerror(rc)));
  }
  const std::unique_ptr<addrinfo, AddrinfoFree> list(found);
  for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) {
      sockaddr_in address{};
      // Copied out because the list is freed on return.
      std::memcpy(&address, entry->ai_addr, sizeof address);
      return address;
    }
  }
  return runtime::Result<sockaddr_in>::failure(fmt::format("No IPv4 address found for {}", server));
}

runtime::Status set_timeouts(int fd, std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  // Split because the microsecond part must stay below one million: 1500 ms becomes 1 s and
  // 500,000 µs.
  const timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
      return runtime::Status::failure(fmt::format("Failed to set socket timeout: {}", os_error(errno)));
    }
  }
  return {};
}

// The kernel drops datagrams of other senders: the socket is connected to
// the server. Answers to some other request (a stale or forged originate
// stamp) are passed over until the read time-out ends. Gives the length.
runtime::Result<std::size_t> receive_answer(int fd, const Packet& request, Packet& answer, std::chrono::milliseconds timeout) {
  // Fixed once, so datagrams that are passed over cannot prolong the wait. The steady clock keeps
  // it unaffected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{fd, POLLIN, 0};
    // A remainder below one millisecond truncates to 0 and counts as expired. A negative value
    // must not reach poll, which would take it as no limit.
    const int ready = left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // A time-out is reported as EAGAIN, the code a socket read gives when its own time-out ends.
      const int code = ready == 0 ? EAGAIN : errno;
      return runtime::Result<std::size_t>::failure(fmt::format("Failed to receive NTP response: {}", os_error(code)));
    }
    // MSG_TRUNC makes recv return the datagram's real length even when it exceeds the buffer, so
    // 60 bytes are seen as 60 and rejected below. MSG_DONTWAIT keeps recv from blocking past the
    // deadline if poll reported data that is then gone.
    const ssize_t got = ::recv(fd, answer.data(), answer.size(), MSG_TRUNC | MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return runtime::Result<std::size_t>::failure(fmt::format("Failed to receive NTP response: {}", os_error(errno)));
    }
    const auto length = static_cast<std::size_t>(got);
    if (length > answer.size()) {
      return runtime::Result<std::size_t>::failure(fmt::format("Failed to receive NTP response: {}", os_error(EMSGSIZE)));
    }
    // A short datagram may not reach as far as the stamp, so it is returned without the comparison
    // and query_ntp_server rejects it by its size.
    const bool ours = length < kPacketSize ||
                      std::memcmp(answer.data() + kOriginateAt, request.data() + kTransmitAt, 8) == 0;
    if (ours) return length;
  }
}

runtime::Status check_header(const Packet& answer) {
  // The mode is the low three bits of the first byte: 0x1C gives 4, a server's reply.
  const unsigned mode = answer[0] & 0x07U;
  if (mode != kServerMode) return runtime::Status::failure(fmt::format("Invalid NTP response: mode {}", mode));
  const unsigned stratum = answer[1];
  // Stratum 0 marks a reply that carries a control code instead of time, and 16 an unsynchronised
  // server.
  if (stratum < 1 || stratum > 15) return runtime::Status::failure(fmt::format("Invalid NTP response: stratum {}", stratum));
  return {};
}

}  // namespace

runtime::Result<std::int64_t> query_ntp_server(const std::string& server, std::chrono::milliseconds io_timeout) {
  const runtime::Result<sockaddr_in> address = resolve_ipv4(server);
  if (!address.ok()) return runtime::Result<std::int64_t>::failure(address.error());

  const Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  // Port 0 on the wildcard address lets the kernel choose a free local port. A failed ::socket and
  // a failed bind share this branch, since both leave their reason in errno.
  if (socket.fd() < 0 || ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    return runtime::Result<std::int64_t>::failure(fmt::format("Failed to bind UDP socket: {}", os_error(errno)));
  }
  if (const runtime::Status set = set_timeouts(socket.fd(), io_timeout); !set.ok()) {
    return runtime::Result<std::int64_t>::failure(set.error());
  }

  Packet request{};
  request[0] = kClientRequest;
  // A random transmit stamp, echoed as the originate stamp, ties the answer
  // to this request: an off-path sender cannot guess it.
  randombytes_buf(request.data() + kTransmitAt, 8);
  const auto started = runtime::Clock::now();
  const auto* peer = reinterpret_cast<const sockaddr*>(&*address);
  // Connecting a UDP socket sends nothing; it fixes the peer, so send needs no address and an
  // unreachable port can surface as an error from recv.
  if (::connect(socket.fd(), peer, sizeof(sockaddr_in)) != 0 ||
      ::send(socket.fd(), request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    return runtime::Result<std::int64_t>::failure(fmt::format("Failed to send NTP request: {}", os_error(errno)));
  }

  Packet answer{};
  const runtime::Result<std::size_t> length = receive_answer(socket.fd(), request, answer, io_timeout);
  if (!length.ok()) return runtime::Result<std::int64_t>::failure(length.error());
  if (*length != kPacketSize) {
    return runtime::Result<std::int64_t>::failure(fmt::format("Invalid NTP response size: {}", *length));
  }
  // Covers everything from connect to the accepted reply, and serves only the warning below.
  const auto latency_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(runtime::Clock::now() - started).count();
  if (const runtime::Status header = check_header(answer); !header.ok()) return runtime::Result<std::int64_t>::failure(header.error());

  const std::uint32_t seconds = read_be32(answer.data() + kTransmitAt);
  // A stamp of 3,913,056,000 gives 1,704,067,200 Unix seconds, so 1,704,067,200,000 ms. An earlier
  // stamp than 1970, including an unset 0, becomes 0 instead of wrapping, and the check below then
  // rejects it under any present-day local clock.
  const std::int64_t server_ms =
      seconds >= kSecondsFrom1900To1970 ? std::int64_t{seconds - kSecondsFrom1900To1970} * 1000 : 0;
  // Measured against the local wall clock, so the limit has to leave room for a local clock that
  // is itself wrong.
  const std::int64_t diff = std::llabs(server_ms - runtime::WallClock::now_ms());
  if (diff > kMaxPlausibleDiffMs) {
    return runtime::Result<std::int64_t>::failure(fmt::format("NTP timestamp seems invalid: {} (diff: {}ms)", server_ms, diff));
  }
  if (latency_ms > kHighLatencyMs) utils::print_console_line(fmt::format("⚠️  High NTP latency: {}ms", latency_ms));
  return server_ms;
}

}  // namespace quorvel::upkeep::time_sync
