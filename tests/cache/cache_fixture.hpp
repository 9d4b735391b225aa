#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "cache/token_cache.hpp"
#include "events/event_emitter.hpp"
#include "fake_token_store.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::testing {

// An empty process cache read through a fake store, with a recording event
// emitter and a clock that moves only by hand.
class CacheStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events::set_event_emitter(emitter_);
    cache::set_pool_token_store_reads(store_);
    runtime::block_on(cache::clear_token_cache());
  }
  void TearDown() override {
    events::set_event_emitter(nullptr);
    cache::set_pool_token_store_reads(nullptr);
    runtime::block_on(cache::clear_token_cache());
  }
  void cache_token(const std::string& mint, double score) {
    records::TokenData t;
    t.mint = mint;
    t.comprehensive_score = score;
    runtime::block_on(cache::insert_cached_token(mint, t));
  }

  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  std::shared_ptr<RecordingEmitter> emitter_ = std::make_shared<RecordingEmitter>();
  std::shared_ptr<FakeTokenStore> store_ = std::make_shared<FakeTokenStore>();
};

}  // namespace quorvel::testing
