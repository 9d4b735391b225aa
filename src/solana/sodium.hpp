#pragma once

namespace quorvel::solana {

// Initialises libsodium once per process; throws when it cannot be.
void ensure_sodium();

}  // namespace quorvel::solana
