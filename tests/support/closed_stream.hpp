#pragma once

namespace quorvel::testing {

// A loopback address where nothing listens: every App a test builds points
// its SOL price stream here unless the test names a fake, so no test reaches
// the exchange.
inline constexpr const char* kClosedStreamUrl = "ws://127.0.0.1:9/";

}  // namespace quorvel::testing
