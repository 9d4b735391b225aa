// The machine's floor under a road's latency: a bare chain of thread
// hand-offs through condition variables, paced as the road's messages are,
// timed from the first hand-off to the wake-up of the chain's last thread. A
// road that crosses as many threads cannot be faster; run in the same minutes
// and set beside it, it shows how much of the road's tail is the road's own
// and how much the machine's.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::bench {

// The thread crossings a message of the live road makes from its frame to
// its token update.
inline constexpr int kRoadHandOffs = 7;

inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

struct ChainFigures {
  double per_second = 0;
  std::size_t pings = 0;
  double p50_us = 0;
  double p99_us = 0;
  double p999_us = 0;
};

// Enough for a steady p99.9, in 4 s at 5,000 a second.
inline constexpr std::size_t kMostPings = 20'000;

// `pings` (at most kMostPings) stamped by this thread at `per_second`, each
// handed on `hops` times.
inline ChainFigures handoff_chain(double per_second, std::size_t pings, int hops = kRoadHandOffs) {
  using Clock = std::chrono::steady_clock;
  pings = std::min(pings, kMostPings);
  struct Stage {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Clock::time_point> stamps;
    bool ended = false;
  };
  const auto pass = [](Stage& to, const Clock::time_point* stamp) {
    {
      std::lock_guard lock(to.mutex);
      if (stamp) {
        to.stamps.push_back(*stamp);
      } else {
        to.ended = true;
      }
    }
    to.ready.notify_one();
  };
  std::vector<std::unique_ptr<Stage>> stages;
  for (int i = 0; i < hops; ++i) stages.push_back(std::make_unique<Stage>());
  std::vector<double> latencies_us;
  latencies_us.reserve(pings);
  std::vector<std::thread> threads;
  for (int i = 0; i < hops; ++i) {
    threads.emplace_back([&, i] {
      Stage& from = *stages[static_cast<std::size_t>(i)];
      Stage* to = i + 1 < hops ? stages[static_cast<std::size_t>(i) + 1].get() : nullptr;
      for (;;) {
        std::unique_lock lock(from.mutex);
        from.ready.wait(lock, [&] { return !from.stamps.empty() || from.ended; });
        if (from.stamps.empty()) break;
        const Clock::time_point stamp = from.stamps.front();
        from.stamps.pop_front();
        lock.unlock();
        if (to) {
          pass(*to, &stamp);
        } else {
          latencies_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - stamp).count());
        }
      }
      if (to) pass(*to, nullptr);
    });
  }
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / per_second));
  auto next = Clock::now();
  for (std::size_t k = 0; k < pings; ++k) {
    next += interval;
    std::this_thread::sleep_until(next);
    const Clock::time_point stamp = Clock::now();
    pass(*stages.front(), &stamp);
  }
  pass(*stages.front(), nullptr);
  for (auto& thread : threads) thread.join();
  return {per_second, pings, percentile(latencies_us, 0.50), percentile(latencies_us, 0.99),
          percentile(latencies_us, 0.999)};
}

inline void print_chain(const ChainFigures& chain) {
  std::printf("bare chain          %d hand-offs at %.0f/s, %zu pings: p50 %.1f us  p99 %.1f us  p99.9 %.1f us\n",
              kRoadHandOffs, chain.per_second, chain.pings, chain.p50_us, chain.p99_us, chain.p999_us);
}

// The road's figures as multiples of the chain's.
inline void print_against_chain(const char* road, double p50_us, double p99_us, const ChainFigures& chain) {
  std::printf("%-19s p50 %.1fx  p99 %.1fx the chain's\n", road, p50_us / chain.p50_us, p99_us / chain.p99_us);
}

}  // namespace quorvel::bench
