/*
 * One mutex is held across both the wait and the try, so the run of wrong tries that sets the wait
 * cannot change in between.
 */
#include "wallet/password_tries.hpp"

#include <algorithm>
#include <thread>

namespace quorvel::wallet {

PasswordTries::PasswordTries(Sleep sleep) : sleep_(std::move(sleep)) {}

std::chrono::milliseconds PasswordTries::wait_after(std::size_t wrong) {
  if (wrong < kFreeWrongTries) return {};
  // The cap of 16 keeps the shift in range. 7 wrong tries give 2 doublings and 4 s; 11 give 64 s,
  // cut to 60 s.
  const std::size_t doublings = std::min<std::size_t>(wrong - kFreeWrongTries, 16);
  return std::min<std::chrono::milliseconds>(kFirstWait * (1LL << doublings), kLongestWait);
}

std::size_t PasswordTries::run(const std::function<std::optional<bool>()>& try_password) {
  std::lock_guard turn(turn_);
  if (const auto wait = wait_after(wrong_); wait.count() > 0) sleep_(wait);
  if (const std::optional<bool> right = try_password()) wrong_ = *right ? 0 : wrong_ + 1;
  return wrong_;
}

PasswordTries& wallet_password_tries() {
  static PasswordTries tries([](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); });
  return tries;
}

}  // namespace quorvel::wallet
