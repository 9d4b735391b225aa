/*
 * Turns a pasted private-key text into raw bytes, checks their length and builds the Ed25519 pair
 * from the seed. The two entry points for saving and unlocking differ in how they choose the
 * format and word their errors, but share the same JSON reader and pair construction. Decoded
 * bytes are held under WipeOnExit guards while a pair is made from them.
 */
#include "wallet/key_input.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "solana/base58.hpp"
#include "solana/pubkey.hpp"
#include "utils/json/convert.hpp"
#include "utils/text.hpp"
#include "wallet/wipe.hpp"

namespace quorvel::wallet {
namespace {

using solana::Keypair;

constexpr std::string_view kUnsupportedUnlockFormat =
    "Unsupported private key format. Supported: base58 string (32 or 64 bytes) or JSON array";

bool is_key_length(std::size_t size) { return size == solana::kSeedBytes || size == solana::kKeypairBytes; }

// The first 32 bytes are the seed, whichever the length.
Keypair pair_of(const std::vector<std::uint8_t>& key_bytes) {
  // Callers must have checked is_key_length() first: taking 32 elements from a shorter span is
  // undefined.
  return Keypair::from_seed(std::span(key_bytes).first<solana::kSeedBytes>());
}

// Base58 of 32 or 64 bytes, the text as given.
std::optional<Keypair> from_base58(std::string_view text) {
  runtime::Result<solana::Bytes> decoded = solana::base58_decode(text);
  if (!decoded.ok()) return std::nullopt;
  WipeOnExit wiped(*decoded);
  // A wrong length looks the same as undecodable text to the caller, which then goes on to try the
  // JSON form.
  if (!is_key_length(decoded->size())) return std::nullopt;
  return pair_of(*decoded);
}

// The values of a JSON array of byte values (JSON white space around it
// allowed), or the reason it is not one.
runtime::Result<std::vector<std::uint8_t>> json_key_bytes(std::string_view text) {
  // Read as 64-bit numbers first, so that 256 can be refused below instead of being narrowed to 0.
  runtime::Result<std::vector<std::uint64_t>> values = utils::json::from_text<std::vector<std::uint64_t>>(text);
  if (!values.ok()) return runtime::make_error(values.error());
  WipeOnExit wiped_values(*values);
  std::vector<std::uint8_t> bytes;
  // Reserving the full size keeps push_back from reallocating, which would leave part of the key
  // behind in freed memory.
  bytes.reserve(values->size());
  for (std::size_t i = 0; i < values->size(); ++i) {
    if ((*values)[i] > 0xFF) {
      // Wiped by hand because bytes has no guard: on success it is returned, and the caller guards
      // it. For [1,256] the error names element 1, counting from 0.
      wipe(bytes);
      return runtime::make_error(fmt::format("element {} is not a byte value", i));
    }
    bytes.push_back(static_cast<std::uint8_t>((*values)[i]));
  }
  return bytes;
}

std::string public_key_text(const Keypair& pair) { return solana::to_base58(pair.public_key()); }

}  // namespace

runtime::Result<std::string> derive_public_key(std::string_view key_text) {
  if (std::optional<Keypair> pair = from_base58(key_text)) return public_key_text(*pair);
  const std::string_view trimmed = utils::trim(key_text);
  // The empty test must come first, since front() and back() need at least one character. A Base58
  // text of 31 bytes also ends here and gets the general message, without its length.
  if (trimmed.empty() || trimmed.front() != '[' || trimmed.back() != ']') {
    return runtime::make_error("Unsupported private key format");
  }
  runtime::Result<std::vector<std::uint8_t>> bytes = json_key_bytes(trimmed);
  // The reader's reason is dropped in favour of one fixed text, unlike in keypair_from_base58().
  if (!bytes.ok()) return runtime::make_error("Invalid JSON array format");
  WipeOnExit wiped(*bytes);
  if (!is_key_length(bytes->size())) {
    return runtime::make_error(fmt::format("Invalid keypair length in JSON: expected 32 or 64, got {}", bytes->size()));
  }
  return public_key_text(pair_of(*bytes));
}

runtime::Result<std::string> public_key_from_private_key(std::string_view key_text) {
  if (utils::trim(key_text).empty()) return runtime::make_error("Private key cannot be empty");
  runtime::Result<Keypair> pair = keypair_from_base58(key_text);
  // Going through keypair_from_base58() keeps the accepted forms the same as for signing; its
  // detailed reason is replaced by the one text.
  if (!pair.ok()) return runtime::make_error(std::string(kUnsupportedUnlockFormat));
  return public_key_text(*pair);
}

runtime::Result<Keypair> keypair_from_base58(std::string_view key_text) {
  // A text whose first non-blank character opens an array is read as JSON,
  // anything else as Base58 (whose alphabet has neither blanks nor "[").
  const std::size_t first = key_text.find_first_not_of(" \t\r\n");
  // The npos test guards the index: an empty or blank text counts as Base58.
  const bool json = first != std::string_view::npos && key_text[first] == '[';
  runtime::Result<std::vector<std::uint8_t>> bytes = json ? json_key_bytes(key_text) : solana::base58_decode(key_text);
  if (!bytes.ok()) {
    return runtime::make_error((json ? "Invalid private key format: " : "Failed to decode private key: ") + bytes.error());
  }
  WipeOnExit wiped(*bytes);
  if (!is_key_length(bytes->size())) {
    return runtime::make_error(fmt::format("Invalid private key format: expected 32 or 64 bytes, got {}", bytes->size()));
  }
  return pair_of(*bytes);
}

}  // namespace quorvel::wallet
