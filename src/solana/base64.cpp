/*
 * Converts bytes to and from padded Base64 through libsodium. Decoding first screens the
 * characters, then leaves the strict work to libsodium. When either step refuses, the text is
 * scanned again just to word the error, so a successful decode does no work for diagnostics.
 */
#include "solana/base64.hpp"

#include <algorithm>

#include <sodium.h>

#include <fmt/format.h>

#include "utils/log_text.hpp"

namespace quorvel::solana {
namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Why libsodium refused `text`.
std::string fault(std::string_view text) {
  const std::size_t padding_at = text.find('=');
  const std::size_t data_end = padding_at == std::string_view::npos ? text.size() : padding_at;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!in_alphabet(text[i]) && (text[i] != '=' || i < data_end)) {
      return fmt::format("invalid character '{}' at offset {}", utils::printable(text.substr(i, 1)), i);
    }
  }
  // Letters after '=' get past the loop above: "AB=C" has four characters and so ends at the
  // padding message.
  if (text.size() % 4 != 0) return fmt::format("invalid length {}: not a multiple of 4", text.size());
  return "invalid padding or non-zero trailing bits";
}

}  // namespace

std::string base64_encode(ByteView bytes) {
  // The length counts libsodium's terminator: 3 bytes need 4 characters plus 1.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

runtime::Result<Bytes> base64_decode(std::string_view text) {
  // libsodium reads some bytes above 0x7F as letters of the alphabet.
  if (std::any_of(text.begin(), text.end(), [](char c) { return !in_alphabet(c) && c != '='; })) {
    return runtime::make_error(fault(text));
  }
  // Three bytes for each four characters plus one spare group: 8 characters reserve 9 bytes, and
  // empty text still has a buffer. The resize below cuts it to the decoded length.
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return runtime::make_error(fault(text));
  }
  out.resize(length);
  return out;
}

}  // namespace quorvel::solana
