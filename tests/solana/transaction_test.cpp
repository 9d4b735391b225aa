/*
 * Checks the transaction codec against hand-assembled wire bytes, and the compiling of
 * instructions into a legacy message. The two fixtures are read into fields, written back, cut
 * short and altered one byte at a time, so that a refusal has a single cause. The LegacyMessage
 * tests start from instructions instead and check the key order, header counts and indexes that
 * come out. Fixed offsets in the tests rely on the fixtures having exactly one signature.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "solana/legacy_message.hpp"
#include "solana/transaction.hpp"
#include "solana/wire_fixtures.hpp"

namespace quorvel::solana {
namespace {

using ::testing::HasSubstr;
using test::from_hex;
using test::kMessageAt;
using test::repeat;

// Matches the fixtures, which build their keys as 32 repeats of one byte.
Pubkey key_of(std::uint8_t fill) {
  Pubkey k;
  k.fill(fill);
  return k;
}

struct WireCase {
  const char* name;
  Bytes bytes;
};

// The order matters: tests pick the legacy wire as index 0 and the version 0 wire as index 1.
std::vector<WireCase> wire_cases() {
  return {{"legacy", test::with_signature(test::legacy_message_bytes(), 0x11)},
          {"v0", test::with_signature(test::v0_message_bytes(), 0x22)}};
}

TEST(Transaction, LegacyReadsIntoItsParts) {
  runtime::Result<VersionedTransaction> tx = deserialize_transaction(wire_cases()[0].bytes);
  ASSERT_TRUE(tx.ok()) << tx.error();
  ASSERT_EQ(tx->signatures.size(), 1u);
  // Checking the last of the 64 bytes shows that the signature was read to its end.
  EXPECT_EQ(tx->signatures[0][63], 0x11);
  const Message& m = tx->message;
  EXPECT_EQ(m.version, MessageVersion::Legacy);
  // One signer, no read-only signer and one read-only unsigned key, which is the program at the
  // end of the key list.
  EXPECT_EQ(m.header, (MessageHeader{1, 0, 1}));
  EXPECT_EQ(m.account_keys, (std::vector<Pubkey>{key_of(0xa1), key_of(0xb2), key_of(0x00)}));
  EXPECT_EQ(m.recent_blockhash, key_of(0xcc));
  ASSERT_EQ(m.instructions.size(), 1u);
  EXPECT_EQ(m.instructions[0],
            (CompiledInstruction{2, {0, 1}, from_hex("0200000040420f0000000000")}));
  EXPECT_TRUE(m.address_table_lookups.empty());
}

TEST(Transaction, VersionZeroReadsItsLookups) {
  runtime::Result<VersionedTransaction> tx = deserialize_transaction(wire_cases()[1].bytes);
  ASSERT_TRUE(tx.ok()) << tx.error();
  const Message& m = tx->message;
  EXPECT_EQ(m.version, MessageVersion::V0);
  // Just the static keys are listed; the three keys loaded through the lookup table are not added
  // here.
  EXPECT_EQ(m.account_keys.size(), 2u);
  ASSERT_EQ(m.instructions.size(), 2u);
  // Index 4 is a loaded key: 0 and 1 are static, 2 and 3 are the table's writable keys, and 4 is
  // its read-only one.
  EXPECT_EQ(m.instructions[1], (CompiledInstruction{1, {4}, {}}));
  ASSERT_EQ(m.address_table_lookups.size(), 1u);
  EXPECT_EQ(m.address_table_lookups[0], (AddressTableLookup{key_of(0xe5), {1, 7}, {5}}));
}

// Signatures cover the exact message bytes, so a rewrite that differed in a single byte would
// invalidate them.
TEST(Transaction, BothVersionsWriteBackByteForByte) {
  for (const WireCase& c : wire_cases()) {
    runtime::Result<VersionedTransaction> tx = deserialize_transaction(c.bytes);
    ASSERT_TRUE(tx.ok()) << c.name << ": " << tx.error();
    runtime::Result<Bytes> written = serialize_transaction(*tx);
    ASSERT_TRUE(written.ok()) << c.name << ": " << written.error();
    EXPECT_EQ(*written, c.bytes) << c.name;

    // Dropping the count byte and the signature leaves a bare message, which must read the same as
    // it did inside the transaction.
    const Bytes message_bytes(c.bytes.begin() + kMessageAt, c.bytes.end());
    runtime::Result<Message> message = deserialize_message(message_bytes);
    ASSERT_TRUE(message.ok()) << c.name << ": " << message.error();
    EXPECT_EQ(*message, tx->message) << c.name;
    EXPECT_EQ(serialize_message(*message).value(), message_bytes) << c.name;
  }
}

TEST(Transaction, EveryShortReadFailsAndBytesAfterTheMessageToo) {
  for (const WireCase& c : wire_cases()) {
    // Tries each length from 0 to one byte short of the whole, so a missing bounds check at any
    // field would show up.
    for (std::size_t size = 0; size < c.bytes.size(); ++size) {
      const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_FALSE(deserialize_transaction(cut).ok()) << c.name << " cut to " << size;
    }
    Bytes longer = c.bytes;
    longer.push_back(0);
    runtime::Result<VersionedTransaction> tx = deserialize_transaction(longer);
    ASSERT_FALSE(tx.ok()) << c.name;
    // The offset reported is where the message ended, which is the length before the extra byte
    // was added.
    EXPECT_EQ(tx.error(), "1 bytes after the message at offset " + std::to_string(c.bytes.size()));
  }
}

TEST(Transaction, MalformedMessagesAreRefused) {
  struct Case {
    const char* name;
    std::size_t wire;  // 0 legacy, 1 v0
    // In the legacy wire the header fills 65 to 67, the key count is 68, the keys end at 164 and
    // the blockhash at 196. After the instruction count at 197 come the program index at 198, the
    // second account index at 201 and the data length at 202.
    std::size_t at;    // offset of the byte replaced
    // For a version byte the high bit marks a versioned message and the low seven bits hold the
    // number, so 0x81 reads as 1 and 0xff as 127.
    std::uint8_t byte;
    const char* error;
  } cases[] = {
      {"version 1", 1, kMessageAt, 0x81, "unsupported message version 1"},
      {"version 127", 1, kMessageAt, 0xff, "unsupported message version 127"},
      {"more signers than keys", 0, kMessageAt, 4, "message requires 4 signatures but has 3 account keys"},
      {"read-only signers above signers", 0, kMessageAt + 1, 2,
       "message has 2 read-only signers but requires 1 signatures"},
      {"read-only unsigned above the unsigned keys", 0, kMessageAt + 2, 3,
       "message has 3 read-only unsigned accounts but 2 unsigned account keys"},
      {"program index past the keys", 0, 198, 3, "instruction 0 names an account index beyond the message's 3 keys"},
      {"account index past the keys", 0, 201, 9, "instruction 0 names an account index beyond the message's 3 keys"},
      {"lookup index counted: 5 is past 2 static and 3 loaded keys", 1, 176, 5,
       "instruction 1 names an account index beyond the message's 5 keys"},
      {"key count beyond the bytes left", 0, kMessageAt + 3, 0x7f, "unexpected end of data"},
      {"data length beyond the bytes left", 0, 202, 0x7f, "unexpected end of data"},
      {"signature count beyond the bytes left", 0, 0, 0x7f, "unexpected end of data"},
      {"non-minimal key count", 0, kMessageAt + 3, 0x80, "compact-u16"},
  };
  const std::vector<WireCase> wires = wire_cases();
  for (const Case& c : cases) {
    // A fresh copy for each case keeps earlier changes out of it.
    Bytes bytes = wires[c.wire].bytes;
    bytes[c.at] = c.byte;
    runtime::Result<VersionedTransaction> tx = deserialize_transaction(bytes);
    ASSERT_FALSE(tx.ok()) << c.name;
    EXPECT_THAT(tx.error(), HasSubstr(c.error)) << c.name;
  }
}

TEST(Transaction, WritingRefusesWhatReadingWould) {
  runtime::Result<VersionedTransaction> tx = deserialize_transaction(wire_cases()[0].bytes);
  ASSERT_TRUE(tx.ok());
  VersionedTransaction with_lookup = *tx;
  // The rest of the message stays valid, so the lookup is the one thing to refuse.
  with_lookup.message.address_table_lookups.push_back({key_of(1), {0}, {}});
  runtime::Result<Bytes> written = serialize_transaction(with_lookup);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "a legacy message has no address-table lookups");

  VersionedTransaction bad_index = *tx;
  // Three keys allow indexes 0 to 2, so 3 is the first one out of range.
  bad_index.message.instructions[0].accounts.push_back(3);
  EXPECT_FALSE(serialize_message(bad_index.message).ok());
}

TEST(LegacyMessage, TokenAccountCloseHasTheOwnerAsPayer) {
  const Pubkey owner = key_of(0x0a), account = key_of(0x0b), token_program = key_of(0x06);
  // The two flags after a key are signer and writable. The owner is named twice here and once more
  // as payer, yet must take a single slot.
  const Instruction close{token_program, {{account, false, true}, {owner, false, true}, {owner, true, false}}, {9}};
  runtime::Result<Message> m = compile_legacy_message(owner, {close}, key_of(0xcc));
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version, MessageVersion::Legacy);
  EXPECT_EQ(m->header, (MessageHeader{1, 0, 1}));
  EXPECT_EQ(m->account_keys, (std::vector<Pubkey>{owner, account, token_program}));
  EXPECT_EQ(m->recent_blockhash, key_of(0xcc));
  ASSERT_EQ(m->instructions.size(), 1u);
  // The keys are owner 0, account 1 and program 2, so the accounts become 1, 0, 0 in the order the
  // instruction named them.
  EXPECT_EQ(m->instructions[0], (CompiledInstruction{2, {1, 0, 0}, {9}}));
  EXPECT_TRUE(check_message(*m).ok());
}

// Writable signers come first with the payer leading, then read-only signers, then the read-only
// programs. Being named without flags in the first instruction does not lower the payer's role.
TEST(LegacyMessage, KeysGroupByRoleAndMergeTheWiderRole) {
  const Pubkey payer = key_of(1), reader = key_of(2), writer = key_of(3), first_program = key_of(4),
               second_program = key_of(5);
  const Instruction first{first_program, {{reader, true, false}, {writer, false, true}, {payer, false, false}}, {}};
  // Named again as a read-only signer: the writer becomes a writable signer.
  const Instruction second{second_program, {{writer, true, false}}, {1, 2}};
  runtime::Result<Message> m = compile_legacy_message(payer, {first, second}, key_of(0));
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->account_keys, (std::vector<Pubkey>{payer, writer, reader, first_program, second_program}));
  // Three signers (payer, writer, reader), of which one is read-only, and two read-only unsigned
  // keys, the programs.
  EXPECT_EQ(m->header, (MessageHeader{3, 1, 2}));
  EXPECT_EQ(m->instructions[0], (CompiledInstruction{3, {2, 1, 0}, {}}));
  EXPECT_EQ(m->instructions[1], (CompiledInstruction{4, {1}, {1, 2}}));
}

TEST(LegacyMessage, MoreKeysThanAnIndexCanNameFail) {
  Instruction many{key_of(0xff), {}, {}};
  for (int i = 0; i < 300; ++i) {
    Pubkey k{};
    // The counter is spread over two bytes because 300 does not fit in one: 256 becomes 0 and 1.
    // The fixed third byte keeps these keys apart from the payer and the program, which each
    // repeat one value.
    k[0] = static_cast<std::uint8_t>(i);
    k[1] = static_cast<std::uint8_t>(i >> 8);
    k[2] = 0x77;
    many.accounts.push_back({k, false, true});
  }
  runtime::Result<Message> m = compile_legacy_message(key_of(0), {many}, key_of(0));
  ASSERT_FALSE(m.ok());
  // 300 accounts, the payer and the program make 302, while a one-byte index reaches 256 keys.
  EXPECT_EQ(m.error(), "a message names at most 256 keys, these instructions name 302");
}

}  // namespace
}  // namespace quorvel::solana
