#pragma once

#include <cstdint>
#include <initializer_list>

#include "solana/bytes.hpp"
#include "solana/hex.hpp"

// Transactions assembled byte by byte from the wire layout, independent of
// the codec under test.
namespace quorvel::solana::test {

inline Bytes repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline constexpr std::size_t kMessageAt = 65;  // after one signature

// A transfer of 1,000,000 lamports from key a1.. to key b2..: one signer,
// three keys, the system program last.
inline Bytes legacy_message_bytes() {
  return cat({from_hex("010001"), from_hex("03"), repeat(0xa1, 32), repeat(0xb2, 32), repeat(0x00, 32),
              repeat(0xcc, 32), from_hex("01"), from_hex("02"), from_hex("020001"), from_hex("0c"),
              from_hex("0200000040420f0000000000")});
}

// Version 0: two static keys (payer, program) and one lookup table loading
// two writable and one read-only key, so indexes 0 to 4 are valid.
inline Bytes v0_message_bytes(std::uint8_t payer_fill = 0xa1) {
  return cat({from_hex("80"), from_hex("010001"), from_hex("02"), repeat(payer_fill, 32), repeat(0xd4, 32),
              repeat(0xcc, 32), from_hex("02"), from_hex("01"), from_hex("03000203"), from_hex("01ff"),
              from_hex("01"), from_hex("0104"), from_hex("00"), from_hex("01"), repeat(0xe5, 32),
              from_hex("020107"), from_hex("0105")});
}

inline Bytes with_signature(const Bytes& message, std::uint8_t fill) {
  return cat({from_hex("01"), repeat(fill, 64), message});
}

}  // namespace quorvel::solana::test
