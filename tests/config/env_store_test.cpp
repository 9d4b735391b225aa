/*
 * Checks the store that lays changeable values over the process environment. Reads show the
 * starting environment until a name is set or removed, and neither step reaches the real
 * environment. The store is shared by the whole process, so the tests use names of their own or
 * put the changed value back.
 */
#include "config/env_store.hpp"

#include <cstdlib>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::config {
namespace {

TEST(EnvStore, SetReplacesAndRemoveHides) {
  EXPECT_EQ(EnvStore::get("QUORVEL_TEST_RPC_URL"), std::nullopt);
  ASSERT_TRUE(EnvStore::set("QUORVEL_TEST_RPC_URL", "https://one").ok());
  ASSERT_TRUE(EnvStore::set("QUORVEL_TEST_RPC_URL", "https://two").ok());
  EXPECT_EQ(EnvStore::get("QUORVEL_TEST_RPC_URL"), "https://two");
  // An empty value is stored as such and stays distinct from an unset name.
  ASSERT_TRUE(EnvStore::set("QUORVEL_TEST_EMPTY", "").ok());
  EXPECT_EQ(EnvStore::get("QUORVEL_TEST_EMPTY"), "");
  EnvStore::remove("QUORVEL_TEST_RPC_URL");
  EXPECT_EQ(EnvStore::get("QUORVEL_TEST_RPC_URL"), std::nullopt);
}

TEST(EnvStore, StartEnvironmentShowsThroughUntilOverridden) {
  const std::string start = std::getenv("QUORVEL_DATA_DIR");
  EXPECT_EQ(EnvStore::get("QUORVEL_DATA_DIR"), start);
  ASSERT_TRUE(EnvStore::set("QUORVEL_DATA_DIR", "/elsewhere").ok());
  EXPECT_EQ(EnvStore::get("QUORVEL_DATA_DIR"), "/elsewhere");
  EnvStore::remove("QUORVEL_DATA_DIR");
  // Removal hides the starting value too, instead of uncovering it again.
  EXPECT_EQ(EnvStore::get("QUORVEL_DATA_DIR"), std::nullopt);
  // The process environment itself is never changed.
  EXPECT_EQ(std::getenv("QUORVEL_DATA_DIR"), start);
  // Puts the folder back, since later tests in this process would otherwise find the name hidden.
  ASSERT_TRUE(EnvStore::set("QUORVEL_DATA_DIR", start).ok());
}

TEST(EnvStore, RefusesWhatTheEnvironmentCannotHold) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view name;
    std::string_view value;
    const char* error;
  };
  // The sv literals keep the text after the NUL, which a plain C string would cut off. The last
  // message names the variable but does not repeat its value.
  const Case cases[] = {
      {"", "v", "Invalid environment variable name"},
      {"A=B", "v", "Invalid environment variable name"},
      {"A\0B"sv, "v", "Invalid environment variable name"},
      {"QUORVEL_TEST_NUL", "sec\0ret"sv, "The value of QUORVEL_TEST_NUL holds a NUL character"},
  };
  for (const auto& c : cases) {
    auto set = EnvStore::set(c.name, c.value);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error(), c.error);
  }
  EXPECT_EQ(EnvStore::get("QUORVEL_TEST_NUL"), std::nullopt);
}

TEST(EnvStore, ConcurrentWritersAndReaders) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      const std::string name = "QUORVEL_TEST_THREAD_" + std::to_string(i);
      for (int n = 0; n < 200; ++n) {
        // Each thread has its own name, so it must read back exactly what it just wrote, whatever
        // the others do.
        ASSERT_TRUE(EnvStore::set(name, std::to_string(n)).ok());
        EXPECT_EQ(EnvStore::get(name), std::to_string(n));
      }
    });
  }
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace quorvel::config
