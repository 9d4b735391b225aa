/*
 * Signs a message whose single signer is also its fee payer. Both tests on the signer come before
 * serialising and signing, so a refused message gets no signature.
 */
#include "solana/signing.hpp"

#include <fmt/format.h>

#include "solana/pubkey.hpp"

namespace quorvel::solana {

runtime::Result<VersionedTransaction> sign_as_only_signer(Message message, const Keypair& signer) {
  const std::uint8_t required = message.header.num_required_signatures;
  if (required != 1) {
    return runtime::make_error(fmt::format("the message requires {} signatures, but one signer is given", required));
  }
  // The empty test comes first because front() on an empty vector is undefined.
  if (message.account_keys.empty() || message.account_keys.front() != signer.public_key()) {
    return runtime::make_error(fmt::format("the signer {} is not the message's fee payer {}", to_base58(signer.public_key()),
                                  message.account_keys.empty() ? "(none)" : to_base58(message.account_keys.front())));
  }
  // Serialising also runs check_message, so a malformed message fails here, before the key is
  // used.
  runtime::Result<Bytes> bytes = serialize_message(message);
  if (!bytes.ok()) return runtime::make_error(bytes.error());
  VersionedTransaction transaction;
  transaction.signatures.push_back(signer.sign(*bytes));
  transaction.message = std::move(message);
  return transaction;
}

}  // namespace quorvel::solana
