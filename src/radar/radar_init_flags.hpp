#pragma once

#include <atomic>

namespace quorvel::radar {

// Set while the radar's one-time initialisation runs. The per-token pushes
// (the live-update pass, "individual-token-update", the stream's
// "transaction-update", the reload scan's push of all tokens) are dropped
// meanwhile: the initialisation's final push replaces them. Its one writer
// sets it with exchange, so that of simultaneous starts exactly one wins.
extern std::atomic<bool> RADAR_INIT_IN_PROGRESS;
// Set once an initialisation has succeeded; later starts only push again.
extern std::atomic<bool> RADAR_INIT_COMPLETED;

}  // namespace quorvel::radar
