#include "shell/refusal_throttle.hpp"

#include <vector>

#include <gmock/gmock.h>

#include "support/served_app.hpp"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using shell::RefusalThrottle;

TEST(RefusalThrottle, APeerRefusedAgainAndAgainWaitsLongerEachTime) {
  struct Step {
    const char* peer;
    std::chrono::seconds at;
    std::chrono::milliseconds hold;
  };
  const std::vector<Step> steps = {
      {"127.0.0.1", 0s, 0ms},    {"127.0.0.1", 0s, 0ms},    {"127.0.0.1", 0s, 0ms},
      {"127.0.0.1", 0s, 0ms},    {"127.0.0.1", 0s, 0ms},    {"127.0.0.1", 0s, 100ms},
      {"127.0.0.1", 1s, 200ms},  {"127.0.0.2", 1s, 0ms},    {"127.0.0.1", 2s, 400ms},
      {"127.0.0.1", 3s, 800ms},  {"127.0.0.1", 4s, 1600ms}, {"127.0.0.1", 5s, 2000ms},
      {"127.0.0.1", 6s, 2000ms}, {"127.0.0.1", 67s, 0ms},   {"127.0.0.2", 68s, 0ms},
  };
  RefusalThrottle throttle;
  const auto start = RefusalThrottle::Clock::now();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(throttle.refuse(steps[i].peer, start + steps[i].at), steps[i].hold) << "step " << i;
  }
}

TEST(RefusalThrottle, GuessingTheTokenSlowsDownWhileTheRightOneGetsInAtOnce) {
  ServedApp served{shell::Builder()};
  const auto guess = [&] {
    const auto started = std::chrono::steady_clock::now();
    int refused = 0;
    EXPECT_FALSE(BridgeClient::connect(served.port(), Handshake{"a-guess"}, &refused));
    EXPECT_EQ(refused, 403);
    return std::chrono::steady_clock::now() - started;
  };
  for (std::size_t i = 0; i < RefusalThrottle::kFreeRefusals + 2; ++i) guess();
  EXPECT_GE(guess(), RefusalThrottle::kFirstDelay * 4);
  EXPECT_TRUE(served.page());
}

}  // namespace
}  // namespace quorvel::testing
