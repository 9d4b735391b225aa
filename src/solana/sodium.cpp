/*
 * Keeps sodium_init's result in a function-local static, so later calls only test it.
 */
#include "solana/sodium.hpp"

#include <sodium.h>

#include <stdexcept>

namespace quorvel::solana {

void ensure_sodium() {
  static const int ready = sodium_init();
  if (ready < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace quorvel::solana
