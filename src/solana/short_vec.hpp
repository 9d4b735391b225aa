#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/result.hpp"
#include "solana/bytes.hpp"

// Compact-u16 ("shortvec"): the length prefix of every list in a Solana wire
// form. Seven bits a byte, low bits first, the top bit set on every byte but
// the last; 0 to 65535 in one to three bytes.
namespace quorvel::solana {

inline constexpr std::size_t kShortVecMax = 0xFFFF;

// Fails for values above 65535.
runtime::Status append_short_vec(Bytes& out, std::size_t value);

struct ShortVecValue {
  std::uint16_t value = 0;
  std::size_t length = 0;  // bytes taken
};

// Reads one value at the start of `bytes`. Only the minimal form is read: a
// zero byte after the first, a fourth byte and values above 65535 fail, as
// does input that ends inside the value.
runtime::Result<ShortVecValue> decode_short_vec(ByteView bytes);

}  // namespace quorvel::solana
