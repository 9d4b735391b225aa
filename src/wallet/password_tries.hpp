#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

// Guessing the wallet's password: each try costs a key derivation of a
// quarter GiB, so tries go one at a time, and after a few wrong ones in a row
// each further try first waits, twice as long each time up to a ceiling.
namespace quorvel::wallet {

class PasswordTries {
 public:
  static constexpr std::size_t kFreeWrongTries = 5;
  static constexpr std::chrono::seconds kFirstWait{1};
  static constexpr std::chrono::seconds kLongestWait{60};

  using Sleep = std::function<void(std::chrono::milliseconds)>;
  explicit PasswordTries(Sleep sleep);

  // Runs one try (a derivation and its check) after the others and after the
  // wait its turn has; `try_password` answers whether the password was right,
  // or nothing when the try came to no verdict (a record it cannot read).
  // Answers the wrong passwords in a row, this one counted.
  std::size_t run(const std::function<std::optional<bool>()>& try_password);

  // The wait before the next try, after `wrong` wrong passwords in a row.
  static std::chrono::milliseconds wait_after(std::size_t wrong);

 private:
  Sleep sleep_;
  std::mutex turn_;
  std::size_t wrong_ = 0;
};

// The one the wallet's key record goes through.
PasswordTries& wallet_password_tries();

}  // namespace quorvel::wallet
