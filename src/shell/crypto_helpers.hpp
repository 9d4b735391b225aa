#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::shell {

// Standard Base64 (with padding) of the SHA-256 digest of `bytes`.
std::string sha256_base64(std::string_view bytes);

// `count` bytes from the system's secure random source, as lower-case hex.
std::string random_hex(std::size_t count);

// `count` bytes from the system's secure random source, Base64 without padding.
std::string random_base64(std::size_t count);

// Compares without an early exit, so the time taken tells nothing about where
// two tokens differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace quorvel::shell
