#include "fakes/ntp_server.hpp"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::fakes {
namespace {

constexpr std::size_t kPacket = 48;
using Packet = std::array<unsigned char, kPacket>;

int loopback_udp_socket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return fd;
}

void write_be32(unsigned char* at, std::uint32_t value) {
  at[0] = static_cast<unsigned char>(value >> 24);
  at[1] = static_cast<unsigned char>(value >> 16);
  at[2] = static_cast<unsigned char>(value >> 8);
  at[3] = static_cast<unsigned char>(value);
}

struct Pending {
  Packet answer;
  sockaddr_in to;
};

}  // namespace

struct NtpServer::Impl {
  int socket = loopback_udp_socket();
  int other_socket = loopback_udp_socket();
  int wake[2] = {-1, -1};
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  NtpAnswer kind = NtpAnswer::Good;
  std::uint32_t seconds = 3'908'988'800U;
  std::size_t count = 0;
  std::vector<Pending> held;
  bool stopping = false;
  std::thread thread;

  Impl() {
    [[maybe_unused]] const int piped = ::pipe2(wake, O_CLOEXEC);
    thread = std::thread([this] { serve(); });
  }
  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    notify();
    thread.join();
    for (const int fd : {socket, other_socket, wake[0], wake[1]}) ::close(fd);
  }

  void notify() const {
    const char byte = 1;
    [[maybe_unused]] const auto wrote = ::write(wake[1], &byte, 1);
  }

  void send(int from, const Packet& packet, std::size_t length, const sockaddr_in& to) const {
    ::sendto(from, packet.data(), length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  Packet good_answer(const Packet& request, std::uint32_t transmit) const {
    Packet answer{};
    answer[0] = 0x24;  // leap 0, version 4, mode 4
    answer[1] = 2;
    std::memcpy(answer.data() + 24, request.data() + 40, 8);
    write_be32(answer.data() + 40, transmit);
    write_be32(answer.data() + 44, 0xFFFFFFFFU);
    return answer;
  }

  void respond(const Packet& request, const sockaddr_in& from) {
    std::unique_lock lock(mutex);
    const NtpAnswer mode = kind;
    Packet answer = good_answer(request, seconds);
    lock.unlock();
    switch (mode) {
      case NtpAnswer::Good: return send(socket, answer, kPacket, from);
      case NtpAnswer::Short: return send(socket, answer, kPacket - 1, from);
      case NtpAnswer::ZeroStamp:
        std::memset(answer.data() + 40, 0, 8);
        return send(socket, answer, kPacket, from);
      case NtpAnswer::Unsynchronised:
        answer[1] = 0;
        return send(socket, answer, kPacket, from);
      case NtpAnswer::WrongOriginate:
        answer[24] ^= 0x01;
        return send(socket, answer, kPacket, from);
      case NtpAnswer::FromOtherPort: {
        Packet forged = answer;
        write_be32(forged.data() + 40, 1);
        send(other_socket, forged, kPacket, from);
        return send(socket, answer, kPacket, from);
      }
      case NtpAnswer::Held: {
        std::lock_guard again(mutex);
        held.push_back({answer, from});
        return;
      }
      case NtpAnswer::Silent: return;
    }
  }

  void send_held() {
    std::vector<Pending> out;
    {
      std::lock_guard lock(mutex);
      out.swap(held);
    }
    for (const Pending& p : out) send(socket, p.answer, kPacket, p.to);
  }

  void serve() {
    for (;;) {
      pollfd fds[2] = {{socket, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) {
        char drain[64];
        [[maybe_unused]] const auto got = ::read(wake[0], drain, sizeof drain);
        {
          std::lock_guard lock(mutex);
          if (stopping) return;
        }
        send_held();
      }
      if (!(fds[0].revents & POLLIN)) continue;
      Packet request{};
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      const auto got = ::recvfrom(socket, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                  &from_length);
      if (got <= 0) continue;
      {
        std::lock_guard lock(mutex);
        ++count;
      }
      arrived.notify_all();
      respond(request, from);
    }
  }
};

NtpServer::NtpServer() : impl_(std::make_unique<Impl>()) {}
NtpServer::~NtpServer() = default;

std::string NtpServer::address() const {
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(impl_->socket, reinterpret_cast<sockaddr*>(&bound), &length);
  return "127.0.0.1:" + std::to_string(ntohs(bound.sin_port));
}

void NtpServer::answer(NtpAnswer kind) {
  std::lock_guard lock(impl_->mutex);
  impl_->kind = kind;
}

void NtpServer::transmit_seconds(std::uint32_t seconds) {
  std::lock_guard lock(impl_->mutex);
  impl_->seconds = seconds;
}

void NtpServer::release() { impl_->notify(); }

std::size_t NtpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->count;
}

bool NtpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->arrived.wait_for(lock, limit, [&] { return impl_->count >= count; });
}

}  // namespace quorvel::fakes
