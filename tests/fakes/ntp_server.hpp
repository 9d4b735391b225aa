#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvel::fakes {

// How the fake answers the requests that follow.
enum class NtpAnswer {
  Good,            // a server answer (mode 4, stratum 2) echoing the request's stamp
  Short,           // the good answer cut to 47 bytes
  ZeroStamp,       // a good answer whose transmit stamp is 0
  Unsynchronised,  // stratum 0 (a "kiss of death")
  WrongOriginate,  // an answer to some other request
  FromOtherPort,   // a forged answer from another port, then the good one
  Held,            // the good answer, once release() is called
  Silent,          // nothing
};

// A loopback NTP server on 127.0.0.1 and a free UDP port, on a thread of its
// own, counting the requests it received.
class NtpServer {
 public:
  NtpServer();
  ~NtpServer();
  NtpServer(const NtpServer&) = delete;
  NtpServer& operator=(const NtpServer&) = delete;

  // "127.0.0.1:PORT".
  std::string address() const;
  void answer(NtpAnswer kind);
  // The whole seconds since 1900 that good answers carry.
  void transmit_seconds(std::uint32_t seconds);
  // Sends the answers held back so far.
  void release();

  std::size_t requests() const;
  // True once `count` requests have arrived, false after `limit`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::fakes
