#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fakes/stream_shapes.hpp"
#include "fakes/token_stream.hpp"

namespace quorvel::fakes {

// How a generated token stream looks.
struct StreamFixtureOptions {
  std::size_t tokens = 20;
  std::size_t trades = 500;
  std::uint32_t seed = 1;
  // Shares of the tokens whose creation carries a mint or freeze authority,
  // a dangerous extension, or whose metadata names no token ("???").
  double authority_share = 0.05;
  double extension_share = 0.03;
  double unnamed_share = 0.05;
  // Buys that land in a token's creation block right after the creation.
  std::size_t bundle_buys = 3;
  // Creation time of the first token, Unix seconds; trades follow in milliseconds.
  std::int64_t start_seconds = 1'700'000'000;
  // The same session in either shape of the service.
  StreamShape shape = StreamShape::Documented;
  // Frames a client must drop, as shares of all frames, between the others:
  // transfers, and trades of other launchpads. Drawn apart, so that the
  // session's own frames stay the same.
  double transfer_share = 0.0;
  double other_venue_share = 0.0;
};

struct FixtureToken {
  std::string mint;
  std::string name;
  std::string symbol;
  std::string creator;
  std::int64_t slot = 0;
  bool rejected = false;  // authority or dangerous extension
  bool named = true;      // its metadata has a usable name and symbol
};

// A realistic session: creations in order, each followed by a bundle in its
// creation block, then bursts of buys and sells across the launched tokens
// (some by the creator), with pauses between bursts.
struct StreamFixture {
  std::vector<FixtureToken> tokens;
  // JSONL steps as parse_stream_script reads them.
  std::vector<std::string> lines;
  // The signatures of every trade of a token that passes screening and is
  // named, in stream order: what a client must store.
  std::vector<std::string> stored_signatures;

  std::string jsonl() const;
  StreamScript script() const;
};

StreamFixture generate_stream_fixture(const StreamFixtureOptions& options);

// The options of the committed fixture tests/fixtures/stream/session_small.jsonl.
StreamFixtureOptions small_session_options();

}  // namespace quorvel::fakes
