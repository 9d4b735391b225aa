#include "shell/command.hpp"

#include "log/log.hpp"

namespace quorvel::shell {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::shell::commands"};

}  // namespace

void Reply::send(const Answer& answer) const {
  if (!state_ || state_->answered.exchange(true)) return;
  try {
    state_->sink(answer);
  } catch (const std::exception& e) {
    kLog.warn("⚠️ [SHELL] Answer of {} could not be sent: {}", state_->command, e.what());
  }
}

bool Reply::answered() const { return !state_ || state_->answered.load(); }

Reply::State::~State() {
  if (answered.exchange(true)) return;
  try {
    sink(Answer::failure("Command " + command + " ended without an answer"));
  } catch (...) {
    // Nothing more can be done for a page that is gone.
  }
}

}  // namespace quorvel::shell
