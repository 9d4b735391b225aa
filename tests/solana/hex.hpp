/*
 * Converts between hex text and bytes for the tests; the fixed-size decoder goes through from_hex
 * and copies the result into a zero-filled array.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "solana/bytes.hpp"

namespace quorvel::solana::test {

inline Bytes from_hex(std::string_view hex) {
  Bytes out;
  // The condition drops an odd last digit, so "abc" gives the one byte 0xab.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

// The text must decode to at most N bytes, because the copy checks no bound; fewer bytes leave
// zeros at the end.
template <std::size_t N>
std::array<std::uint8_t, N> array_from_hex(std::string_view hex) {
  std::array<std::uint8_t, N> out{};
  const Bytes bytes = from_hex(hex);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// The key of RFC 8032's first test vector.
inline constexpr std::string_view kRfcSeedHex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline constexpr std::string_view kRfcPublicHex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

}  // namespace quorvel::solana::test
