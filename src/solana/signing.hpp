#pragma once

#include "runtime/result.hpp"
#include "solana/keypair.hpp"
#include "solana/transaction.hpp"

namespace quorvel::solana {

// `message` signed by `signer` as its only signer: the message must require
// exactly one signature and name the signer as its first key (the fee
// payer). The transaction holds that one signature and the message as it was.
runtime::Result<VersionedTransaction> sign_as_only_signer(Message message, const Keypair& signer);

}  // namespace quorvel::solana
