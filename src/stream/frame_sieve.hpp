#pragma once

#include <optional>
#include <string_view>

// The service sends every event of every venue; most of them are of no use
// here. They are told apart from the frame's text before it is parsed.
namespace quorvel::stream {

enum class FrameUse {
  Read,        // parsed and handled
  UnusedKind,  // an event the program has no use for: a transfer, a pool's liquidity, fees...
  OtherVenue,  // a token of another launchpad or AMM
};

// Creations, buys, sells and migrations are read ("event" counts only for
// "create"); the kinds are compared without regard to ASCII case.
bool is_read_kind(std::string_view kind, bool from_event);

// The pump curve and the AMM pools it migrates to; a frame that names no
// pool (older senders) is taken as the curve's.
bool is_own_venue(std::optional<std::string_view> pool, std::optional<std::string_view> pool_created_by);

// What to do with one frame of the stream, from its top-level "action",
// "txType", "event", "pool" and "poolCreatedBy", without building a JSON
// document of it, and walking it only as far as the verdict needs: a frame
// dropped by its kind or venue is dropped whatever follows. Text that is not
// a JSON object, or is no JSON before the verdict, is Read, so that its
// reader reports it.
FrameUse sift_frame(std::string_view text);

}  // namespace quorvel::stream
