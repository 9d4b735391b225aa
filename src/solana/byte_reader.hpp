#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/result.hpp"
#include "solana/bytes.hpp"

namespace quorvel::solana {

// Reads a wire form front to back; every read checks the bytes left, so a
// short input is an error and never a read past its end.
class ByteReader {
 public:
  explicit ByteReader(ByteView data) : data_(data) {}

  runtime::Result<std::uint8_t> byte();
  runtime::Result<ByteView> take(std::size_t count);
  // A count in compact-u16 form.
  runtime::Result<std::uint16_t> short_vec();

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return data_.size() - offset_; }

 private:
  ByteView data_;
  std::size_t offset_ = 0;
};

}  // namespace quorvel::solana
