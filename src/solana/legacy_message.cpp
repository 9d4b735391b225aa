/*
 * Turns instructions that name keys in full into a legacy message that names them by one-byte
 * index. A first pass gathers the distinct keys with their merged roles, a stable sort orders them
 * by role, and a second pass rewrites the instructions as positions in that order. The sort has to
 * come before the indexing because it moves keys.
 */
#include "solana/legacy_message.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace quorvel::solana {
namespace {

// An index is one byte, 0 to 255, so it can tell 256 keys apart.
constexpr std::size_t kMaxKeys = 256;

struct KeyRole {
  Pubkey key{};
  bool is_signer = false;
  bool is_writable = false;
};

void add(std::vector<KeyRole>& roles, const Pubkey& key, bool is_signer, bool is_writable) {
  auto it = std::find_if(roles.begin(), roles.end(), [&](const KeyRole& r) { return r.key == key; });
  if (it == roles.end()) {
    roles.push_back({key, is_signer, is_writable});
    return;
  }
  // Roles only widen: a key named read-only and later writable becomes writable, and a later
  // read-only mention does not undo it.
  it->is_signer |= is_signer;
  it->is_writable |= is_writable;
}

// 0: writable signers, 1: read-only signers, 2: writable others, 3: read-only others.
int group(const KeyRole& r) { return (r.is_signer ? 0 : 2) + (r.is_writable ? 0 : 1); }

}  // namespace

runtime::Result<Message> compile_legacy_message(const Pubkey& payer, const std::vector<Instruction>& instructions,
                                       const Hash& recent_blockhash) {
  std::vector<KeyRole> roles;
  add(roles, payer, true, true);
  for (const Instruction& ix : instructions) {
    for (const AccountMeta& meta : ix.accounts) add(roles, meta.pubkey, meta.is_signer, meta.is_writable);
    // False flags change nothing on a key already present, so a program also listed as an account
    // keeps its wider role.
    add(roles, ix.program_id, false, false);
  }
  if (roles.size() > kMaxKeys) {
    return runtime::make_error(fmt::format("a message names at most {} keys, these instructions name {}", kMaxKeys, roles.size()));
  }
  // The payer stays first: it is a writable signer, the first group.
  std::stable_sort(roles.begin(), roles.end(), [](const KeyRole& a, const KeyRole& b) { return group(a) < group(b); });

  Message message;
  message.recent_blockhash = recent_blockhash;
  std::array<std::size_t, 4> counts{};
  for (const KeyRole& r : roles) {
    ++counts[static_cast<std::size_t>(group(r))];
    message.account_keys.push_back(r.key);
  }
  // A payer, one read-only signer, two writable others and one program give counts {1, 1, 2, 1}
  // and a header of 2, 1, 1.
  message.header.num_required_signatures = static_cast<std::uint8_t>(counts[0] + counts[1]);
  message.header.num_readonly_signed_accounts = static_cast<std::uint8_t>(counts[1]);
  message.header.num_readonly_unsigned_accounts = static_cast<std::uint8_t>(counts[3]);

  // The search finds its key, since the first pass added each one used below.
  const auto index_of = [&](const Pubkey& key) {
    return static_cast<std::uint8_t>(std::find(message.account_keys.begin(), message.account_keys.end(), key) -
                                     message.account_keys.begin());
  };
  for (const Instruction& ix : instructions) {
    CompiledInstruction compiled;
    compiled.program_id_index = index_of(ix.program_id);
    for (const AccountMeta& meta : ix.accounts) compiled.accounts.push_back(index_of(meta.pubkey));
    compiled.data = ix.data;
    message.instructions.push_back(std::move(compiled));
  }
  return message;
}

}  // namespace quorvel::solana
