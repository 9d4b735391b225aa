#include "shell/crypto_helpers.hpp"

#include <sodium.h>

#include <vector>

#include "solana/base64.hpp"
#include "solana/sodium.hpp"

namespace quorvel::shell {

using solana::ensure_sodium;

std::string sha256_base64(std::string_view bytes) {
  ensure_sodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return solana::base64_encode(digest);
}

std::string random_hex(std::size_t count) {
  ensure_sodium();
  std::vector<unsigned char> bytes(count);
  randombytes_buf(bytes.data(), bytes.size());
  std::string out(count * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  sodium_memzero(bytes.data(), bytes.size());
  return out;
}

std::string random_base64(std::size_t count) {
  ensure_sodium();
  std::vector<unsigned char> bytes(count);
  randombytes_buf(bytes.data(), bytes.size());
  std::string out(sodium_base64_encoded_len(count, sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.pop_back();  // the terminating zero
  sodium_memzero(bytes.data(), bytes.size());
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorvel::shell
