/*
 * Sorts a raw IP address into public, loopback or other non-public by matching its leading bits
 * against fixed tables of ranges. The length picks the IPv4 or the IPv6 routine, and the IPv6 one
 * hands an embedded IPv4 address on to the IPv4 one. An address that no table lists is Public, so
 * a range to be kept out must be entered here.
 */
#include "stream/metadata/address_scope.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quorvel::stream::metadata {
namespace {

// Prefix bytes left out of an initializer are zero; only the first `bits` bits are compared.
struct Range {
  std::array<unsigned char, 16> prefix;
  int bits;
};

// Whole bytes are compared while 8 or more bits remain, then only the high bits of the last one.
// For {100, 64} with 10 bits the second mask is 0xC0: 100.127.x.x matches (127 & 0xC0 = 64),
// 100.128.x.x does not. The address must hold every byte the bits reach.
bool in_range(std::span<const unsigned char> a, const Range& r) {
  int bits = r.bits;
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
    if ((a[i] & mask) != (r.prefix[i] & mask)) return false;
  }
  return true;
}

AddressScope scope_v4(std::span<const unsigned char> a) {
  if (a[0] == 127) return AddressScope::Loopback;
  static const Range kNonPublic[] = {
      {{0}, 8},               // this network
      {{10}, 8},              // private
      {{100, 64}, 10},        // shared address space
      {{169, 254}, 16},       // link-local
      {{172, 16}, 12},        // private
      {{192, 0, 0}, 24},      // protocol assignments
      {{192, 0, 2}, 24},      // documentation
      {{192, 88, 99}, 24},    // 6to4 relay anycast
      {{192, 168}, 16},       // private
      {{198, 18}, 15},        // benchmarking
      {{198, 51, 100}, 24},   // documentation
      {{203, 0, 113}, 24},    // documentation
      {{224}, 4},             // multicast
      {{240}, 4},             // reserved and broadcast
  };
  const bool listed = std::any_of(std::begin(kNonPublic), std::end(kNonPublic), [&](const Range& r) { return in_range(a, r); });
  return listed ? AddressScope::NonPublic : AddressScope::Public;
}

AddressScope scope_v6(std::span<const unsigned char> a) {
  static const Range kLoopback{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128};
  static const Range kMapped{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96};
  static const Range kNat64{{0, 0x64, 0xFF, 0x9B}, 96};
  static const Range k6to4{{0x20, 0x02}, 16};
  // Tested before the table, whose first entry, 96 zero bits, covers ::1 too.
  if (in_range(a, kLoopback)) return AddressScope::Loopback;
  if (in_range(a, kMapped) || in_range(a, kNat64)) return scope_v4(a.subspan(12, 4));
  if (in_range(a, k6to4)) return scope_v4(a.subspan(2, 4));
  static const Range kNonPublic[] = {
      {{0}, 96},                       // unspecified and IPv4-compatible
      {{0, 0x64, 0xFF, 0x9B, 0, 1}, 48},  // local NAT64
      {{0x01, 0x00}, 64},              // discard
      {{0x20, 0x01}, 23},              // protocol assignments, Teredo
      {{0x20, 0x01, 0x0D, 0xB8}, 32},  // documentation
      {{0xFC}, 7},                     // unique local
      {{0xFE, 0x80}, 10},              // link-local
      {{0xFE, 0xC0}, 10},              // site-local
      {{0xFF}, 8},                     // multicast
  };
  const bool listed = std::any_of(std::begin(kNonPublic), std::end(kNonPublic), [&](const Range& r) { return in_range(a, r); });
  return listed ? AddressScope::NonPublic : AddressScope::Public;
}

}  // namespace

AddressScope address_scope(std::span<const unsigned char> address) {
  if (address.size() == 4) return scope_v4(address);
  if (address.size() == 16) return scope_v6(address);
  return AddressScope::NonPublic;
}

}  // namespace quorvel::stream::metadata
