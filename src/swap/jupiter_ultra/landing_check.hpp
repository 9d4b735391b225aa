#pragma once

#include <chrono>
#include <string>

#include "runtime/task.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"

namespace quorvel::swap::jupiter_ultra {

// A signed swap whose execute answer was lost may still land until its
// blockhash expires (about 150 slots): the chain is asked that long.
inline constexpr std::chrono::seconds kLandingCheckWindow{90};
inline constexpr std::chrono::seconds kLandingCheckPause{3};

struct LandingCheck {
  enum class Verdict { Landed, FailedOnChain, Unknown };
  Verdict verdict = Verdict::Unknown;
  // Landed: the confirmation level; FailedOnChain: the status error as JSON;
  // Unknown: why the chain could not tell.
  std::string detail;
};

// Asks HELIUS_RPC_URL for the signature's status (getSignatureStatuses,
// history searched) every kLandingCheckPause until it is confirmed or
// finalized, failed, or `window` has passed (0: asked once). A status seen
// only as "processed" may still be dropped, so it is asked again.
runtime::Task<LandingCheck> check_transaction_landing(const UltraHttpClient& client, std::string signature,
                                                      std::chrono::seconds window = kLandingCheckWindow);

}  // namespace quorvel::swap::jupiter_ultra
