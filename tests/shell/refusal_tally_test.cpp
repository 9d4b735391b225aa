#include "shell/refusal_tally.hpp"

#include <regex>
#include <vector>

#include <gmock/gmock.h>

#include "support/log_capture.hpp"
#include "support/eventually.hpp"
#include "support/served_app.hpp"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using shell::RefusalTally;

// Refusals every `every` for `total`, with the summary written when the server's timer would.
std::vector<std::string> lines_of(RefusalTally& tally, RefusalTally::Clock::time_point start,
                                  std::chrono::milliseconds every, int total) {
  std::vector<std::string> lines;
  std::optional<RefusalTally::Clock::time_point> summary_at;
  auto now = start;
  for (int i = 0; i < total; ++i, now += every) {
    if (summary_at && now >= *summary_at) {
      if (auto line = tally.summary(*summary_at)) lines.push_back(*line);
      summary_at.reset();
    }
    const auto counted = tally.count(i % 3 ? "missing or unknown token" : "foreign or missing Origin", now);
    if (counted.line) lines.push_back(*counted.line);
    if (counted.first_held) summary_at = tally.spell_end();
  }
  if (summary_at) {
    if (auto line = tally.summary(*summary_at)) lines.push_back(*line);
  }
  return lines;
}

std::size_t refusals_in(const std::vector<std::string>& lines) {
  std::size_t total = 0;
  const std::regex more(R"(: (\d+) more \()");
  for (const auto& line : lines) {
    std::smatch m;
    total += std::regex_search(line, m, more) ? std::stoul(m[1]) : 1;
  }
  return total;
}

TEST(RefusalTally, AFloodGivesAFewLinesThatCountEveryRefusal) {
  struct Case {
    const char* name;
    std::chrono::milliseconds every;
    int total;
    std::size_t lines;
  };
  const Case cases[] = {
      {"a thousand in ten seconds", 10ms, 1000, 3},
      {"a thousand at once", 0ms, 1000, 2},
      {"one alone", 0ms, 1, 1},
      {"quiet spells between", 6000ms, 4, 4},
  };
  for (const auto& c : cases) {
    RefusalTally tally;
    const auto lines = lines_of(tally, RefusalTally::Clock::now(), c.every, c.total);
    EXPECT_EQ(lines.size(), c.lines) << c.name;
    EXPECT_EQ(refusals_in(lines), static_cast<std::size_t>(c.total)) << c.name;
  }
  RefusalTally tally;
  const auto lines = lines_of(tally, RefusalTally::Clock::now(), 1ms, 4);
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "⚠️ [SHELL] Bridge connection refused: foreign or missing Origin",
                         "⚠️ [SHELL] Bridge connections refused in the last 5 s: 3 more (foreign or missing Origin: 1, "
                         "missing or unknown token: 2)"));
}

TEST(RefusalTally, TheServerWritesTheHeldRefusalsOnceTheSpellIsOver) {
  LogCapture log;
  ServedApp served{shell::Builder()};
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(BridgeClient::connect(served.port(), Handshake{"a-guess"}));
  EXPECT_EQ(log.count("Bridge connection refused: missing or unknown token"), 1u);
  EXPECT_TRUE(eventually([&] {
    return log.contains("Bridge connections refused in the last 5 s: 3 more (missing or unknown token: 3)");
  }));
}

}  // namespace
}  // namespace quorvel::testing
