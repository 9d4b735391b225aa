#include "runtime/clock.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "runtime/wait_queue.hpp"

namespace quorvel::runtime {
namespace {

struct ManualTimeline {
  std::atomic<bool> active{false};
  std::mutex mutex;
  std::condition_variable sleepers_changed;
  Clock::time_point now;
  detail::WaitQueue sleepers;  // tag: deadline in clock ticks
};

ManualTimeline& timeline() {
  static ManualTimeline t;
  return t;
}

// Nanoseconds, so that a ManualClock's sub-millisecond steps add up exactly.
struct ManualWall {
  std::atomic<bool> active{false};
  std::atomic<std::int64_t> now_ns{0};
};

ManualWall& wall() {
  static ManualWall w;
  return w;
}

constexpr std::int64_t to_ns(std::int64_t ms) { return ms * 1'000'000; }

}  // namespace

Clock::time_point Clock::now() {
  auto& t = timeline();
  if (t.active.load(std::memory_order_acquire)) {
    std::lock_guard lock(t.mutex);
    return t.now;
  }
  return std::chrono::steady_clock::now();
}

std::int64_t WallClock::now_ms() {
  auto& w = wall();
  if (w.active.load(std::memory_order_acquire)) {
    return w.now_ns.load(std::memory_order_acquire) / 1'000'000;
  }
  using namespace std::chrono;
  return floor<milliseconds>(system_clock::now()).time_since_epoch().count();
}

ManualWallClock::ManualWallClock(std::int64_t now_ms) {
  auto& w = wall();
  if (w.active.exchange(true)) throw std::logic_error("the wall clock is already manual");
  w.now_ns.store(to_ns(now_ms), std::memory_order_release);
}

ManualWallClock::~ManualWallClock() { wall().active.store(false, std::memory_order_release); }

void ManualWallClock::set(std::int64_t now_ms) { wall().now_ns.store(to_ns(now_ms), std::memory_order_release); }

void ManualWallClock::advance(std::chrono::milliseconds by) { wall().now_ns.fetch_add(to_ns(by.count())); }

ManualClock::ManualClock() {
  auto& t = timeline();
  std::lock_guard lock(t.mutex);
  if (t.active.load()) throw std::logic_error("the clock is already manual");
  t.now = std::chrono::steady_clock::now();
  t.active.store(true, std::memory_order_release);
}

ManualClock::~ManualClock() {
  auto& t = timeline();
  std::lock_guard lock(t.mutex);
  t.active.store(false, std::memory_order_release);
  // Sleeps left behind end now rather than never.
  t.sleepers.wake_all();
  t.sleepers_changed.notify_all();
}

void ManualClock::advance(Clock::duration by) {
  auto& t = timeline();
  std::lock_guard lock(t.mutex);
  t.now += by;
  if (wall().active.load(std::memory_order_acquire)) {
    wall().now_ns.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(by).count());
  }
  t.sleepers.wake_up_to(t.now.time_since_epoch().count());
  t.sleepers_changed.notify_all();
}

std::size_t ManualClock::sleepers() const {
  auto& t = timeline();
  std::lock_guard lock(t.mutex);
  return t.sleepers.size();
}

std::optional<Clock::duration> ManualClock::next_deadline_in() const {
  auto& t = timeline();
  std::lock_guard lock(t.mutex);
  if (t.sleepers.empty()) return std::nullopt;
  return Clock::duration(t.sleepers.min_tag()) - t.now.time_since_epoch();
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds real_limit) const {
  auto& t = timeline();
  std::unique_lock lock(t.mutex);
  return t.sleepers_changed.wait_for(lock, real_limit, [&] { return t.sleepers.size() >= count; });
}

namespace detail {

bool clock_is_manual() { return timeline().active.load(std::memory_order_acquire); }

Task<void> manual_sleep_until(Clock::time_point deadline) {
  auto& t = timeline();
  std::unique_lock lock(t.mutex);
  while (t.active.load() && t.now < deadline) {
    // Notified before the wait queues the task; the watcher sees it once the
    // lock is released inside wait().
    t.sleepers_changed.notify_all();
    const bool woken = co_await t.sleepers.wait(lock, deadline.time_since_epoch().count());
    if (!woken) throw_cancelled();
  }
}

void abandon_manual_sleepers(const boost::asio::execution_context& context) {
  auto& t = timeline();
  std::unique_lock lock(t.mutex);
  t.sleepers.abandon_all_on(lock, context);
  t.sleepers_changed.notify_all();
}

}  // namespace detail
}  // namespace quorvel::runtime
