/*
 * Builds the application in serve mode, runs its window loop on a second thread and lets tests
 * connect clients to it; destruction closes the main window and waits for the loop.
 */
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "support/bridge_client.hpp"
#include "shell/builder.hpp"

namespace quorvel::testing {

inline constexpr const char* kRunToken = "run-token-for-tests";

// A served application on a free port, with its window loop on a thread.
class ServedApp {
 public:
  explicit ServedApp(shell::Builder builder) {
    auto built = builder.build(shell::generate_context(), shell::RunOptions{shell::WindowMode::Serve, 0, kRunToken});
    // Throwing here comes before the thread starts, so no running thread is left unjoined.
    if (!built.ok()) throw std::runtime_error(built.error());
    app = std::move(built).value();
    loop = std::thread([this] { (void)app->run(); });
  }
  ~ServedApp() {
    // Closing the window comes before the join, which waits until run() returns.
    if (auto main = app->handle().get_window("main")) (void)main->close();
    loop.join();
  }

  std::uint16_t port() const { return app->port(); }
  std::string token_of(const std::string& label) const {
    const std::string url = app->page_url(label);
    // The 6 is the length of "token=". The rest of the URL is taken whole, so "?token=abc" gives
    // "abc" and the token must come last.
    return url.substr(url.find("token=") + 6);
  }
  std::unique_ptr<BridgeClient> page(const std::string& token = kRunToken) const {
    return BridgeClient::connect(port(), Handshake{token});
  }

  std::unique_ptr<shell::App> app;
  std::thread loop;
};

}  // namespace quorvel::testing
