/*
 * Exercises two holders of a shared value. OnceCell keeps the first value it gets, even when
 * threads race to build it, and stays empty after a failed build; SharedCell can be set again and
 * lets go of the old value.
 */
#include "utils/cells.hpp"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::utils {
namespace {

struct Filter {
  // Counts constructions, so a second initializer run shows even if its result were thrown away.
  explicit Filter(std::atomic<int>& built) { built.fetch_add(1); }
};

TEST(OnceCell, ConcurrentFirstUsersShareOneValue) {
  for (int round = 0; round < 20; ++round) {
    OnceCell<std::shared_ptr<Filter>> cell;
    std::atomic<int> built{0};
    std::atomic<bool> go{false};
    constexpr int kThreads = 8;
    std::vector<const Filter*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        seen[i] = cell.get_or_init([&] { return std::make_shared<Filter>(built); }).get();
      });
    }
    // Releases the waiting threads together, to make their first calls overlap; 20 rounds give a
    // race more chances to appear.
    go.store(true);
    for (auto& t : threads) t.join();
    EXPECT_EQ(built.load(), 1);
    for (const Filter* f : seen) EXPECT_EQ(f, seen[0]);
    ASSERT_NE(cell.get(), nullptr);
    EXPECT_EQ(cell.get()->get(), seen[0]);
  }
}

TEST(OnceCell, FirstSetWins) {
  OnceCell<int> cell;
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_TRUE(cell.set(1));
  EXPECT_FALSE(cell.set(2));
  EXPECT_EQ(cell.get_or_init([] { return 3; }), 1);
  EXPECT_EQ(*cell.get(), 1);
}

TEST(OnceCell, FailedInitLeavesTheCellEmptyForTheNextCall) {
  OnceCell<std::string> cell;
  int calls = 0;
  auto failing = cell.get_or_try_init([&] {
    ++calls;
    return runtime::Result<std::string>::failure("no folder");
  });
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error(), "no folder");
  EXPECT_EQ(cell.get(), nullptr);
  auto made = cell.get_or_try_init([&] {
    ++calls;
    return runtime::Result<std::string>("/data");
  });
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made.value(), "/data");
  auto kept = cell.get_or_try_init([&] {
    ++calls;
    return runtime::Result<std::string>("/other");
  });
  EXPECT_EQ(kept.value(), "/data");
  // The failed and the successful call ran their initializers; the third found "/data" and never
  // ran its own.
  EXPECT_EQ(calls, 2);
}

TEST(SharedCell, SetReplacesAndReleasesThePreviousValue) {
  SharedCell<std::shared_ptr<int>> cell;
  EXPECT_EQ(cell.get(), std::nullopt);
  auto first = std::make_shared<int>(1);
  std::weak_ptr<int> watch = first;
  cell.set(std::move(first));
  auto got = cell.get();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(**got, 1);
  EXPECT_EQ(**cell.get(), 1);  // a get does not empty the cell
  // `got` owns the value too; unless it is released, the weak pointer could not expire when the
  // cell is overwritten.
  got.reset();
  cell.set(std::make_shared<int>(2));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(**cell.get(), 2);
}

}  // namespace
}  // namespace quorvel::utils
