/*
 * Checks that the set of known mints is filled at start from two queries, metadata and trades, and
 * that a set which already holds something is left as it is. Each case runs on a fresh back end.
 */
#include "stream/mint_preload.hpp"

#include <gmock/gmock.h>

#include "fakes/stream_services.hpp"
#include "runtime/runtime.hpp"

namespace quorvel::stream {
namespace {

using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

TEST(MintPreload, FillsOnlyAnEmptySetFromMetadataAndTrades) {
  struct Case {
    const char* label;
    std::vector<std::string> already;
    const char* failing;
    std::vector<std::string> expected;
  };
  // "B" comes from both queries and twice from trades, yet the set holds it once. If one query
  // fails, the mints of the other are still loaded.
  const Case cases[] = {
      {"empty", {}, "", {"A", "B", "C"}},
      {"holds one", {"X"}, "", {"X"}},
      {"metadata query fails", {}, "list_metadata_mints", {"B", "C"}},
      {"trade query fails", {}, "list_trade_mints", {"A", "B"}},
  };
  runtime::ScopedRuntime runtime;
  for (const auto& c : cases) {
    auto backend = std::make_shared<fakes::FakeStreamBackend>();
    backend->listed_metadata_mints = {"A", "B"};
    backend->listed_trade_mints = {"B", "C", "B"};
    // An empty name means that no query fails.
    if (*c.failing) backend->fail(c.failing, "no");
    (*backend->metadata_mints.guarded().try_lock())->insert(c.already.begin(), c.already.end());
    runtime::block_on(preload_metadata_mints(backend->metadata_mints, *backend));
    auto set = backend->metadata_mints.guarded().try_lock();
    EXPECT_THAT(std::vector<std::string>((*set)->begin(), (*set)->end()), UnorderedElementsAreArray(c.expected))
        << c.label;
  }
}

}  // namespace
}  // namespace quorvel::stream
