#pragma once

#include <vector>

#include "runtime/result.hpp"
#include "solana/bytes.hpp"
#include "solana/transaction.hpp"

namespace quorvel::solana {

struct AccountMeta {
  Pubkey pubkey{};
  bool is_signer = false;
  bool is_writable = false;
};

struct Instruction {
  Pubkey program_id{};
  std::vector<AccountMeta> accounts;
  Bytes data;
};

// A legacy message with `payer` as its first key (a writable signer). Every
// other key appears once, in the order it is first named, grouped as
// writable signers, read-only signers, writable and read-only others; a key
// named twice takes the wider of its roles. Program ids are read-only others.
// Fails with more keys than an index can name.
runtime::Result<Message> compile_legacy_message(const Pubkey& payer, const std::vector<Instruction>& instructions,
                                       const Hash& recent_blockhash);

}  // namespace quorvel::solana
