#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvel::swap {

// Mint -> decimals, for the whole run. The lock is held for one look-up or
// one store, never across a request.
class TokenDecimalsCache {
 public:
  std::optional<std::uint8_t> get(std::string_view mint) const;
  void store(std::string mint, std::uint8_t decimals);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::uint8_t> decimals_;
};

// Filled only by answers that carried decimals; never emptied.
extern TokenDecimalsCache TOKEN_DECIMALS_CACHE;

}  // namespace quorvel::swap
