/*
 * Zeroes memory through libsodium's sodium_memzero, which compilers do not optimise away.
 */
#include "wallet/wipe.hpp"

#include <sodium.h>

namespace quorvel::wallet {

void wipe_bytes(void* data, std::size_t size) {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

}  // namespace quorvel::wallet
