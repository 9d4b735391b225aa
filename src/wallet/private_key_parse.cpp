/*
 * Derives the public key by building the whole key pair, which lives only for the call, and
 * answers a failed parse with one fixed message in place of the parser's own text.
 */
#include "wallet/private_key_parse.hpp"

#include "solana/pubkey.hpp"
#include "utils/text.hpp"
#include "wallet/key_input.hpp"

namespace quorvel::wallet {

runtime::Result<nlohmann::json> parse_private_key(const wallet::SecretText& private_key) {
  if (utils::trim(private_key.view()).empty()) return runtime::make_error("Private key cannot be empty");
  const runtime::Result<solana::Keypair> pair = wallet::keypair_from_base58(private_key.view());
  if (!pair.ok()) return runtime::make_error(kInvalidPrivateKeyFormat);
  return nlohmann::json{{"publicKey", solana::to_base58(pair->public_key())}};
}

}  // namespace quorvel::wallet
