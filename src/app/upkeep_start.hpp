#pragma once

namespace quorvel::app {

// Start-up's steps after the application object: the periodic cleanup, then
// the rug-pull detector, each started once per process.
void start_token_upkeep();

}  // namespace quorvel::app
