#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/answer.hpp"
#include "shell/app_handle.hpp"

namespace quorvel::shell {

// Answers one call exactly once. Only the first answer counts; a reply dropped
// without an answer answers with an error, so no call is left hanging.
class Reply {
 public:
  using Sink = std::function<void(const Answer&)>;

  Reply(std::string command, Sink sink) : state_(std::make_shared<State>(std::move(command), std::move(sink))) {}

  void send(const Answer& answer) const;
  bool answered() const;

 private:
  struct State {
    State(std::string c, Sink s) : command(std::move(c)), sink(std::move(s)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();
    std::string command;
    Sink sink;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

// One command call of a page, as the invoke handler receives it.
struct Call {
  std::string command;
  nlohmann::json args;
  std::string window;  // label of the calling window
  AppHandle app;
  Reply reply;
};

// Answers whether it took the call; a call it leaves is answered
// "Command {} not found" by the shell.
using InvokeHandler = std::function<bool(Call& call)>;

}  // namespace quorvel::shell
