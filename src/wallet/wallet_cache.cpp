/*
 * Holds the session's two keys in separate process-wide cells, with each access made under the
 * mutex of its cell. Getters return copies, so no caller keeps a reference into a cell after the
 * lock is released. lock_wallet_keys empties both cells in turn, which means that another thread
 * can find the public key gone while the private one is still held.
 */
#include "wallet/wallet_cache.hpp"

#include <mutex>
#include <vector>

#include "utils/console_line.hpp"
#include "utils/log_text.hpp"
#include "utils/text.hpp"

namespace quorvel::wallet {
namespace {

struct PublicCell {
  std::mutex mutex;
  std::optional<std::string> key;
};

// A replaced or cleared key is wiped in its buffer before anything else
// happens to that memory.
struct PrivateCell {
  std::mutex mutex;
  wallet::SecretText key;
  // Kept apart from the text, so whether a key is cached does not depend on its content.
  bool held = false;
};

// Created on first use and never destroyed: a thread still running at exit
// may reach them.
PublicCell& public_cell() {
  static auto* cell = new PublicCell;
  return *cell;
}

PrivateCell& private_cell() {
  static auto* cell = new PrivateCell;
  return *cell;
}

constexpr std::size_t kShownEnds = 8;

}  // namespace

std::string shown_public_key(std::string_view key) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < key.size();) {
    starts.push_back(at);
    char32_t code = 0;
    const std::size_t length = utils::decode_utf8(key.substr(at), code);
    // An undecodable byte reports length 0; stepping over it as one character keeps the loop
    // moving to the end.
    at += length == 0 ? 1 : length;
  }
  // With 17 characters the cut begins: starts[8] ends the head, starts[9] opens the tail, and only
  // the ninth character is dropped. Escaping follows the cut, so an escape sequence is neither
  // counted nor split.
  if (starts.size() <= 2 * kShownEnds) return utils::printable(key);
  return utils::printable(key.substr(0, starts[kShownEnds])) + "..." +
         utils::printable(key.substr(starts[starts.size() - kShownEnds]));
}

void cache_public_key(std::string_view public_key) {
  PublicCell& cell = public_cell();
  std::lock_guard lock(cell.mutex);
  cell.key = std::string(public_key);
  utils::print_console_line("🔑 Public key cached for trading session: " + shown_public_key(public_key));
}

std::optional<std::string> get_cached_public_key() {
  PublicCell& cell = public_cell();
  std::lock_guard lock(cell.mutex);
  return cell.key;
}

void cache_private_key(std::string_view private_key) {
  PrivateCell& cell = private_cell();
  std::lock_guard lock(cell.mutex);
  cell.key.assign(private_key);
  cell.held = true;
  utils::print_console_line("🔐 Private key securely cached (will be auto-zeroized on drop)");
}

std::optional<wallet::SecretText> get_cached_private_key() {
  PrivateCell& cell = private_cell();
  std::lock_guard lock(cell.mutex);
  if (!cell.held) return std::nullopt;
  // The copy is made before the lock is released, so it cannot mix an old key with a new one.
  return cell.key;
}

bool has_cached_private_key() {
  PrivateCell& cell = private_cell();
  std::lock_guard lock(cell.mutex);
  return cell.held;
}

void lock_wallet_keys() {
  {
    PublicCell& cell = public_cell();
    std::lock_guard lock(cell.mutex);
    cell.key.reset();
    utils::print_console_line("🔒 Public key cache cleared - wallet locked");
  }
  {
    PrivateCell& cell = private_cell();
    std::lock_guard lock(cell.mutex);
    cell.key.clear();
    cell.held = false;
    utils::print_console_line("🔒 Private key cache cleared and zeroized - wallet locked");
  }
  utils::print_console_line("🔒 Wallet fully locked - all keys cleared");
}

}  // namespace quorvel::wallet
