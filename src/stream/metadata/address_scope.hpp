#pragma once

#include <span>

namespace quorvel::stream::metadata {

enum class AddressScope { Public, Loopback, NonPublic };

// Where an IPv4 (4 bytes) or IPv6 (16 bytes) address in network order leads:
// loopback, some other non-public range (private, shared, link-local,
// multicast, documentation, reserved, unspecified), or the public internet.
// IPv4 addresses embedded in IPv6 (mapped, NAT64, 6to4) count as themselves.
// Any other length is NonPublic.
AddressScope address_scope(std::span<const unsigned char> address);

}  // namespace quorvel::stream::metadata
