#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/token_stream.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "stream/stream_client.hpp"

namespace quorvel::stream {

// The message texts a client handed over, in order.
class HandledMessages {
 public:
  void add(std::string text) {
    {
      std::lock_guard lock(mutex_);
      texts_.push_back(std::move(text));
    }
    changed_.notify_all();
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return texts_.size() >= count; });
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
};

inline runtime::Task<ScreenedMessage> hand_over(std::shared_ptr<HandledMessages> handled, std::string text) {
  handled->add(std::move(text));
  co_return ScreenedMessage{};
}

// A manual clock, the runtime, a fake stream and a client of it whose state
// and handled messages belong to the test.
class StreamClockTest : public ::testing::Test {
 protected:
  // No time limits unless a test asks: their watchdogs would count as sleepers.
  WebSocketClient client(net::WsClientOptions options = quiet()) {
    WebSocketClient c;
    c.websocket_url = stream_.url();
    c.handle_message = [handled = handled_](std::string text) { return hand_over(handled, std::move(text)); };
    c.connection = std::move(options);
    c.state = &state_;
    return c;
  }
  static net::WsClientOptions quiet() {
    net::WsClientOptions options;
    options.handshake_timeout = {};
    options.idle_timeout = {};
    return options;
  }
  bool subscribed(std::size_t connection) {
    return stream_.wait_until([connection](const auto& r) { return r.size() >= connection && !r[connection - 1].texts.empty(); });
  }
  bool connected() { return runtime::block_on(is_websocket_connected(state_)); }
  // Waits until exactly `count` tasks sleep and the link is down, twice in a row.
  bool settle(std::size_t count) {
    for (int i = 0; i < 400; ++i) {
      if (clock_.sleepers() == count && !connected()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (clock_.sleepers() == count && !connected()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // The next connection comes exactly `wait` after the moment the client settled.
  void expect_reconnect_after(std::chrono::milliseconds wait) {
    const std::size_t before = stream_.connection_count();
    ASSERT_TRUE(settle(1));
    clock_.advance(wait - std::chrono::milliseconds(1));
    EXPECT_EQ(clock_.sleepers(), 1u) << "woke before " << wait.count() << " ms";
    EXPECT_EQ(stream_.connection_count(), before);
    clock_.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(stream_.wait_for_connections(before + 1)) << "no connection after " << wait.count() << " ms";
  }

  // Ends a task that uses a client of this test before the client goes.
  template <class T>
  static void stop(runtime::JoinHandle<T>& task) {
    task.abort();
    (void)runtime::block_on(task.join());
  }

  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  fakes::FakeTokenStream stream_;
  WebSocketStateCell state_;
  std::shared_ptr<HandledMessages> handled_ = std::make_shared<HandledMessages>();
};

}  // namespace quorvel::stream
