// Solana's formats: keys, base58 and base64, transactions, signing, JSON-RPC and lamports.

#pragma once

#include <cstdint>
#include <vector>

#include "runtime/result.hpp"
#include "solana/bytes.hpp"

// Solana's transaction wire form, legacy and version 0: a compact-u16 list of
// signatures, then the message they sign.
namespace quorvel::solana {

struct MessageHeader {
  std::uint8_t num_required_signatures = 0;
  std::uint8_t num_readonly_signed_accounts = 0;
  std::uint8_t num_readonly_unsigned_accounts = 0;
  bool operator==(const MessageHeader&) const = default;
};

// Indexes point into the message's keys: its static keys, then the writable
// and then the read-only keys its address-table lookups load.
struct CompiledInstruction {
  std::uint8_t program_id_index = 0;
  Bytes accounts;
  Bytes data;
  bool operator==(const CompiledInstruction&) const = default;
};

struct AddressTableLookup {
  Pubkey account_key{};
  Bytes writable_indexes;
  Bytes readonly_indexes;
  bool operator==(const AddressTableLookup&) const = default;
};

enum class MessageVersion { Legacy, V0 };

struct Message {
  MessageVersion version = MessageVersion::Legacy;
  MessageHeader header;
  std::vector<Pubkey> account_keys;
  Hash recent_blockhash{};
  std::vector<CompiledInstruction> instructions;
  // Version 0 only.
  std::vector<AddressTableLookup> address_table_lookups;
  bool operator==(const Message&) const = default;
};

struct VersionedTransaction {
  std::vector<Signature> signatures;
  Message message;
  bool operator==(const VersionedTransaction&) const = default;
};

// The header's counts fit the static keys, every index points at a key, a
// legacy message has no lookups.
runtime::Status check_message(const Message& message);

// The bytes that signatures cover. Fails for a message check_message refuses.
runtime::Result<Bytes> serialize_message(const Message& message);
// Reads a whole message: a version prefix other than 0x80 (version 0), a
// short read, bytes after the message and a message check_message refuses
// are errors.
runtime::Result<Message> deserialize_message(ByteView bytes);

runtime::Result<Bytes> serialize_transaction(const VersionedTransaction& transaction);
// The signature count is kept as sent: an unsigned transaction carries
// placeholders, or none.
runtime::Result<VersionedTransaction> deserialize_transaction(ByteView bytes);

}  // namespace quorvel::solana
