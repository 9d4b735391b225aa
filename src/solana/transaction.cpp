/*
 * Converts messages and transactions between their structs and Solana's wire bytes. Reading passes
 * one ByteReader through small helpers, each starting where the last stopped, so the order of the
 * calls is the layout itself; writing mirrors that order by appending to one byte vector. Both
 * directions go through check_message, at the end when reading and at the start when writing, so a
 * message that breaks its rules is neither returned nor written. The helpers report a Status,
 * which the public functions turn into a Result.
 */
#include "solana/transaction.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "solana/byte_reader.hpp"
#include "solana/short_vec.hpp"

namespace quorvel::solana {
namespace {

// The top bit of the first byte marks a versioned message, and the low seven bits hold the version
// number.
constexpr std::uint8_t kVersionPrefix = 0x80;

// Reads as many bytes as the array holds, 32 for a key and 64 for a signature; the wire carries no
// count for them.
template <class Array>
runtime::Status read_array(ByteReader& in, Array& out) {
  runtime::Result<ByteView> part = in.take(out.size());
  if (!part.ok()) return runtime::make_error(part.error());
  std::copy(part->begin(), part->end(), out.begin());
  return {};
}

// The elements are single bytes, so the count is also the byte length. take compares it with the
// bytes left before assign allocates, so a count of 65535 in a short input fails without reserving
// memory.
runtime::Status read_byte_list(ByteReader& in, Bytes& out) {
  runtime::Result<std::uint16_t> count = in.short_vec();
  if (!count.ok()) return runtime::make_error(count.error());
  runtime::Result<ByteView> part = in.take(*count);
  if (!part.ok()) return runtime::make_error(part.error());
  out.assign(part->begin(), part->end());
  return {};
}

runtime::Status read_instruction(ByteReader& in, CompiledInstruction& out) {
  runtime::Result<std::uint8_t> program = in.byte();
  if (!program.ok()) return runtime::make_error(program.error());
  out.program_id_index = *program;
  if (runtime::Status s = read_byte_list(in, out.accounts); !s.ok()) return s;
  return read_byte_list(in, out.data);
}

// The two index lists look alike on the wire, so reading them in the wrong order would go
// unnoticed and swap the writable and read-only keys.
runtime::Status read_lookup(ByteReader& in, AddressTableLookup& out) {
  if (runtime::Status s = read_array(in, out.account_key); !s.ok()) return s;
  if (runtime::Status s = read_byte_list(in, out.writable_indexes); !s.ok()) return s;
  return read_byte_list(in, out.readonly_indexes);
}

// Each element is read before it is stored, so a huge count in a short input
// allocates nothing.
template <class T, class ReadOne>
runtime::Status read_list(ByteReader& in, std::vector<T>& out, ReadOne read_one) {
  runtime::Result<std::uint16_t> count = in.short_vec();
  if (!count.ok()) return runtime::make_error(count.error());
  out.clear();
  for (std::uint16_t i = 0; i < *count; ++i) {
    T item{};
    // The first bad element ends the list and leaves the earlier ones in `out`, so the caller has
    // to discard it on error.
    if (runtime::Status s = read_one(in, item); !s.ok()) return s;
    out.push_back(std::move(item));
  }
  return {};
}

// The first byte has two readings. With the top bit set it is a version prefix and the signature
// count follows; otherwise it is the signature count itself. The header 1, 0, 1 is thus 01 00 01
// in a legacy message and 80 01 00 01 in version 0.
runtime::Status read_message(ByteReader& in, Message& out) {
  runtime::Result<std::uint8_t> first = in.byte();
  if (!first.ok()) return runtime::make_error(first.error());
  if ((*first & kVersionPrefix) != 0) {
    if (*first != kVersionPrefix) {
      // Masking off the top bit reports 0x81 as version 1.
      return runtime::make_error(fmt::format("unsupported message version {}", *first & 0x7F));
    }
    out.version = MessageVersion::V0;
    runtime::Result<std::uint8_t> required = in.byte();
    if (!required.ok()) return runtime::make_error(required.error());
    out.header.num_required_signatures = *required;
  } else {
    out.version = MessageVersion::Legacy;
    out.header.num_required_signatures = *first;
  }
  runtime::Result<std::uint8_t> readonly_signed = in.byte();
  if (!readonly_signed.ok()) return runtime::make_error(readonly_signed.error());
  runtime::Result<std::uint8_t> readonly_unsigned = in.byte();
  if (!readonly_unsigned.ok()) return runtime::make_error(readonly_unsigned.error());
  out.header.num_readonly_signed_accounts = *readonly_signed;
  out.header.num_readonly_unsigned_accounts = *readonly_unsigned;
  if (runtime::Status s = read_list(in, out.account_keys, read_array<Pubkey>); !s.ok()) return s;
  if (runtime::Status s = read_array(in, out.recent_blockhash); !s.ok()) return s;
  if (runtime::Status s = read_list(in, out.instructions, read_instruction); !s.ok()) return s;
  // A legacy message ends with its instructions; anything after them is left for finish to refuse.
  if (out.version == MessageVersion::V0) {
    if (runtime::Status s = read_list(in, out.address_table_lookups, read_lookup); !s.ok()) return s;
  }
  // Has to come last: the limit for account indexes depends on the lookups, which follow the
  // instructions that use them.
  return check_message(out);
}

// Without this test, trailing bytes would be dropped silently and serialising the result would not
// give back the input.
runtime::Status finish(const ByteReader& in) {
  if (in.remaining() != 0) {
    return runtime::make_error(fmt::format("{} bytes after the message at offset {}", in.remaining(), in.offset()));
  }
  return {};
}

runtime::Status append_bytes(Bytes& out, const Bytes& list) {
  if (runtime::Status s = append_short_vec(out, list.size()); !s.ok()) return s;
  out.insert(out.end(), list.begin(), list.end());
  return {};
}

// Only the number of arrays is written, as their size is fixed by type: three keys become 0x03 and
// 96 bytes.
template <class Array>
runtime::Status append_arrays(Bytes& out, const std::vector<Array>& list) {
  if (runtime::Status s = append_short_vec(out, list.size()); !s.ok()) return s;
  for (const Array& item : list) out.insert(out.end(), item.begin(), item.end());
  return {};
}

// The check runs before the first byte is added, but a list too long for its count can still fail
// halfway. `out` then holds part of a message, which is why the callers return only the error.
runtime::Status append_message(Bytes& out, const Message& message) {
  if (runtime::Status s = check_message(message); !s.ok()) return s;
  if (message.version == MessageVersion::V0) out.push_back(kVersionPrefix);
  out.push_back(message.header.num_required_signatures);
  out.push_back(message.header.num_readonly_signed_accounts);
  out.push_back(message.header.num_readonly_unsigned_accounts);
  if (runtime::Status s = append_arrays(out, message.account_keys); !s.ok()) return s;
  out.insert(out.end(), message.recent_blockhash.begin(), message.recent_blockhash.end());
  if (runtime::Status s = append_short_vec(out, message.instructions.size()); !s.ok()) return s;
  for (const CompiledInstruction& ix : message.instructions) {
    out.push_back(ix.program_id_index);
    if (runtime::Status s = append_bytes(out, ix.accounts); !s.ok()) return s;
    if (runtime::Status s = append_bytes(out, ix.data); !s.ok()) return s;
  }
  if (message.version == MessageVersion::V0) {
    if (runtime::Status s = append_short_vec(out, message.address_table_lookups.size()); !s.ok()) return s;
    for (const AddressTableLookup& lookup : message.address_table_lookups) {
      out.insert(out.end(), lookup.account_key.begin(), lookup.account_key.end());
      if (runtime::Status s = append_bytes(out, lookup.writable_indexes); !s.ok()) return s;
      if (runtime::Status s = append_bytes(out, lookup.readonly_indexes); !s.ok()) return s;
    }
  }
  return {};
}

}  // namespace

runtime::Status check_message(const Message& message) {
  const MessageHeader& h = message.header;
  const std::size_t static_keys = message.account_keys.size();
  // Must precede the subtraction further down, which is unsigned and would wrap if there were more
  // signatures than keys.
  if (h.num_required_signatures > static_keys) {
    return runtime::make_error(fmt::format("message requires {} signatures but has {} account keys",
                                  h.num_required_signatures, static_keys));
  }
  // Read-only signers are counted among the required signatures: 2 and 1 mean one writable signer
  // and one read-only.
  if (h.num_readonly_signed_accounts > h.num_required_signatures) {
    return runtime::make_error(fmt::format("message has {} read-only signers but requires {} signatures",
                                  h.num_readonly_signed_accounts, h.num_required_signatures));
  }
  // With 5 static keys and 2 signatures, 3 keys are unsigned, so at most 3 can be read-only.
  if (h.num_readonly_unsigned_accounts > static_keys - h.num_required_signatures) {
    return runtime::make_error(fmt::format("message has {} read-only unsigned accounts but {} unsigned account keys",
                                  h.num_readonly_unsigned_accounts, static_keys - h.num_required_signatures));
  }
  if (message.version == MessageVersion::Legacy && !message.address_table_lookups.empty()) {
    return runtime::make_error("a legacy message has no address-table lookups");
  }
  // Looked-up keys are numbered after the static ones: 3 static keys and a lookup of 2 writable
  // and 1 read-only make 6 keys, so index 5 is the last that passes and 6 fails.
  std::size_t keys = static_keys;
  for (const AddressTableLookup& lookup : message.address_table_lookups) {
    keys += lookup.writable_indexes.size() + lookup.readonly_indexes.size();
  }
  for (std::size_t i = 0; i < message.instructions.size(); ++i) {
    const CompiledInstruction& ix = message.instructions[i];
    const auto beyond = [keys](std::uint8_t index) { return static_cast<std::size_t>(index) >= keys; };
    if (beyond(ix.program_id_index) || std::any_of(ix.accounts.begin(), ix.accounts.end(), beyond)) {
      return runtime::make_error(fmt::format("instruction {} names an account index beyond the message's {} keys", i, keys));
    }
  }
  return {};
}

runtime::Result<Bytes> serialize_message(const Message& message) {
  Bytes out;
  if (runtime::Status s = append_message(out, message); !s.ok()) return runtime::make_error(s.error());
  return out;
}

runtime::Result<Message> deserialize_message(ByteView bytes) {
  ByteReader in(bytes);
  Message message;
  if (runtime::Status s = read_message(in, message); !s.ok()) return runtime::make_error(s.error());
  if (runtime::Status s = finish(in); !s.ok()) return runtime::make_error(s.error());
  return message;
}

runtime::Result<Bytes> serialize_transaction(const VersionedTransaction& transaction) {
  Bytes out;
  // The number of signatures is not compared with the header, so a transaction without any can be
  // written too.
  if (runtime::Status s = append_arrays(out, transaction.signatures); !s.ok()) return runtime::make_error(s.error());
  if (runtime::Status s = append_message(out, transaction.message); !s.ok()) return runtime::make_error(s.error());
  return out;
}

runtime::Result<VersionedTransaction> deserialize_transaction(ByteView bytes) {
  ByteReader in(bytes);
  VersionedTransaction transaction;
  // Signatures are loaded as they stand, without being verified or counted against the header.
  if (runtime::Status s = read_list(in, transaction.signatures, read_array<Signature>); !s.ok()) return runtime::make_error(s.error());
  if (runtime::Status s = read_message(in, transaction.message); !s.ok()) return runtime::make_error(s.error());
  if (runtime::Status s = finish(in); !s.ok()) return runtime::make_error(s.error());
  return transaction;
}

}  // namespace quorvel::solana
