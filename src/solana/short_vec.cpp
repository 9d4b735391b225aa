/*
 * Writes and reads compact-u16 counts, seven bits at a time from the low end.
 */
#include "solana/short_vec.hpp"

#include <fmt/format.h>

namespace quorvel::solana {

runtime::Status append_short_vec(Bytes& out, std::size_t value) {
  if (value > kShortVecMax) return runtime::make_error(fmt::format("length {} does not fit a compact-u16", value));
  // 300 becomes 0xAC 0x02: the low bits 0x2C with the top bit set, then 2. Testing at the end lets
  // 0 write its one byte.
  do {
    std::uint8_t part = value & 0x7F;
    value >>= 7;
    if (value != 0) part |= 0x80;
    out.push_back(part);
  } while (value != 0);
  return {};
}

runtime::Result<ShortVecValue> decode_short_vec(ByteView bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i == bytes.size()) return runtime::make_error("compact-u16 cut short");
    const std::uint8_t part = bytes[i];
    // A last byte of zero adds nothing: 0x80 0x00 would be a second spelling of 0.
    if (i > 0 && part == 0) return runtime::make_error("compact-u16 not in its shortest form");
    value |= static_cast<std::uint32_t>(part & 0x7F) << (7 * i);
    if ((part & 0x80) == 0) {
      // Three bytes carry 21 bits: 0xFF 0xFF 0x04 would be 81919.
      if (value > kShortVecMax) return runtime::make_error("compact-u16 above 65535");
      return ShortVecValue{static_cast<std::uint16_t>(value), i + 1};
    }
  }
  return runtime::make_error("compact-u16 longer than three bytes");
}

}  // namespace quorvel::solana
