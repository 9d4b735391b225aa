#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace quorvel::security {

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

}  // namespace quorvel::security
