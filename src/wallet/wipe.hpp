#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace quorvel::wallet {

// Overwrites the whole buffer, unused capacity included, with zeros and
// leaves it empty: for plain buffers that held key material.
void wipe_bytes(void* data, std::size_t size);

inline void wipe(std::string& text) {
  wipe_bytes(text.data(), text.capacity());
  text.clear();
}

template <class T>
  requires std::is_trivially_copyable_v<T>
void wipe(std::vector<T>& values) {
  wipe_bytes(values.data(), values.capacity() * sizeof(T));
  values.clear();
}

// Every value of a map of texts (settings read from a file that may hold key
// material), then the map.
template <class Key, class Compare, class Allocator>
void wipe(std::map<Key, std::string, Compare, Allocator>& values) {
  for (auto& entry : values) wipe(entry.second);
  values.clear();
}

// Wipes a buffer when the scope ends, on every path out of it.
template <class Buffer>
class WipeOnExit {
 public:
  explicit WipeOnExit(Buffer& buffer) : buffer_(buffer) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { wipe(buffer_); }

 private:
  Buffer& buffer_;
};

// Key bytes that are wiped when dropped or moved from; not copyable.
template <std::size_t N>
class SecretArray {
 public:
  static constexpr std::size_t size = N;

  SecretArray() = default;
  SecretArray(SecretArray&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }
  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;
  ~SecretArray() { wipe(); }

  std::span<std::uint8_t, N> bytes() { return bytes_; }
  std::span<const std::uint8_t, N> bytes() const { return bytes_; }

 private:
  void wipe() { wipe_bytes(bytes_.data(), N); }

  std::array<std::uint8_t, N> bytes_{};
};

}  // namespace quorvel::wallet
