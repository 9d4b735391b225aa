#pragma once

#include <string>

#include "runtime/task.hpp"

namespace quorvel::commands {

// The acknowledgement of a token subscription, with the mint's first eight
// code points. Subscribing keeps nothing: every token's updates reach the
// front end anyway.
runtime::Task<std::string> subscribe_token_v2(std::string mint);

}  // namespace quorvel::commands
