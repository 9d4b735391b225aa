/*
 * Checks Ed25519 key pairs against published vectors, then the signing of a message by its only
 * signer. Hex text is decoded to a seed, the seed gives a pair, and the pair's signatures are
 * compared as hex or verified. The signing tests take the version 0 fixture and write the pair's
 * public key over its first account key, so that signer and fee payer agree. The refusal cases
 * then break either that agreement or the required signer count.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "solana/keypair.hpp"
#include "solana/signing.hpp"
#include "solana/transaction.hpp"
#include "solana/wire_fixtures.hpp"

namespace quorvel::solana {
namespace {

using test::array_from_hex;
using test::from_hex;
using test::to_hex;

// Gives the same pair on each call. Ed25519 signatures are deterministic, so tests can compare
// signatures from separate calls for equality.
Keypair rfc_keypair() { return Keypair::from_seed(array_from_hex<kSeedBytes>(test::kRfcSeedHex)); }

TEST(Ed25519, Rfc8032VectorsGiveTheirKeysAndSignatures) {
  // The string views can be passed as plain pointers through data() because they span whole
  // literals, which end in a zero byte.
  struct Case {
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
  } cases[] = {
      {test::kRfcSeedHex.data(), test::kRfcPublicHex.data(), "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
       "24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
       "eeb00d291612bb0c00"},
  };
  for (const Case& c : cases) {
    const Keypair pair = Keypair::from_seed(array_from_hex<kSeedBytes>(c.seed));
    EXPECT_EQ(to_hex(pair.public_key()), c.public_key);
    const Bytes message = from_hex(c.message);
    const Signature signature = pair.sign(message);
    EXPECT_EQ(to_hex(signature), c.signature);
    EXPECT_TRUE(verify_signature(pair.public_key(), message, signature));
  }
}

TEST(Ed25519, VerificationFailsForAnotherMessageKeyOrSignature) {
  const Keypair pair = rfc_keypair();
  const Bytes message = from_hex("0102030405");
  Signature signature = pair.sign(message);
  EXPECT_FALSE(verify_signature(pair.public_key(), from_hex("0102030406"), signature));
  Pubkey other = pair.public_key();
  // Flipping one bit is enough: the signature is bound to the exact key bytes.
  other[0] ^= 1;
  EXPECT_FALSE(verify_signature(other, message, signature));
  // The signature is altered last because the two checks above need the genuine one. Byte 10 lies
  // in its first 32-byte half.
  signature[10] ^= 0x40;
  EXPECT_FALSE(verify_signature(pair.public_key(), message, signature));
}

TEST(Ed25519, PairBytesMustHoldTheSeedsOwnPublicKey) {
  // The layout is the 32-byte seed followed by its 32-byte public key, 64 bytes in all.
  const Bytes pair_bytes = from_hex(std::string(test::kRfcSeedHex) + std::string(test::kRfcPublicHex));
  runtime::Result<Keypair> pair = Keypair::from_bytes(pair_bytes);
  ASSERT_TRUE(pair.ok()) << pair.error();
  EXPECT_EQ(to_hex(pair->public_key()), test::kRfcPublicHex);

  Bytes foreign = pair_bytes;
  // Byte 40 is byte 8 of the public half (40 - 32), so the seed stays intact and no longer matches
  // the key stored beside it.
  foreign[40] ^= 1;
  runtime::Result<Keypair> refused = Keypair::from_bytes(foreign);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the public key does not belong to the secret key");
  // One byte less than the full 64 must be refused as well.
  EXPECT_FALSE(Keypair::from_bytes(ByteView(pair_bytes).first(63)).ok());
}

TEST(Ed25519, AMovedPairSignsAsTheOriginalDid) {
  Keypair first = rfc_keypair();
  // The reference signature is made before the move, while `first` still owns the key.
  const Signature before = first.sign(from_hex("aa"));
  Keypair moved = std::move(first);
  EXPECT_EQ(moved.sign(from_hex("aa")), before);
  EXPECT_EQ(to_hex(moved.public_key()), test::kRfcPublicHex);
}

// Expects a 32-byte key; a longer one would run on into the second static key. The offset 5 is one
// version byte, three header bytes and one key count byte.
Message unsigned_message(const Bytes& payer_key_bytes) {
  Bytes message_bytes = test::v0_message_bytes();
  std::copy(payer_key_bytes.begin(), payer_key_bytes.end(), message_bytes.begin() + 5);  // first static key
  return deserialize_message(message_bytes).value();
}

TEST(SignAsOnlySigner, GivesOneSignatureAndTheMessageUnchanged) {
  const Keypair pair = rfc_keypair();
  const Message message = unsigned_message(from_hex(test::kRfcPublicHex));
  const Bytes message_bytes = serialize_message(message).value();
  // An unsigned transaction as the swap API sends it: a zero placeholder.
  const Bytes wire = test::with_signature(message_bytes, 0x00);
  VersionedTransaction received = deserialize_transaction(wire).value();

  runtime::Result<VersionedTransaction> signed_tx = sign_as_only_signer(received.message, pair);
  ASSERT_TRUE(signed_tx.ok()) << signed_tx.error();
  const Bytes out = serialize_transaction(*signed_tx).value();
  // The new signature takes the place of the 64-byte placeholder, so the length must not change.
  ASSERT_EQ(out.size(), wire.size());
  EXPECT_EQ(out[0], 1);  // one signature
  EXPECT_EQ(Bytes(out.begin() + test::kMessageAt, out.end()), message_bytes);
  Signature signature{};
  // Bytes 1 to 64 are the signature: byte 0 is the count and the message starts at 65.
  std::copy(out.begin() + 1, out.begin() + test::kMessageAt, signature.begin());
  // Signing the message bytes directly gives the same result, which shows that neither the count
  // byte nor the placeholder is part of what is signed.
  EXPECT_EQ(signature, pair.sign(message_bytes));
  EXPECT_TRUE(verify_signature(pair.public_key(), message_bytes, signature));
}

TEST(SignAsOnlySigner, RefusesMessagesThatNeedOtherSigners) {
  const Keypair pair = rfc_keypair();
  Message two_signers = unsigned_message(from_hex(test::kRfcPublicHex));
  two_signers.header.num_required_signatures = 2;
  // Both messages keep the pair's key at index 0, so the signer count alone causes their refusal.
  Message none = two_signers;
  none.header.num_required_signatures = 0;
  // The fixture's own payer stays in place here. Its header asks for one signature, so the count
  // passes and the payer comparison is what fails.
  const Message foreign_payer = deserialize_message(test::v0_message_bytes()).value();
  struct Case {
    const char* name;
    // A reference, so the messages have to outlive the table.
    const Message& message;
    std::string error;
  } cases[] = {
      {"two signatures", two_signers, "the message requires 2 signatures, but one signer is given"},
      {"no signature", none, "the message requires 0 signatures, but one signer is given"},
      {"key 0 is not the signer", foreign_payer,
       "the signer FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z is not the message's fee payer "
       "Bswb3UyeD1pUTaGiE6WvqwFpJZsQSEY1xhJePCDTHdvp"},
  };
  for (const Case& c : cases) {
    runtime::Result<VersionedTransaction> signed_tx = sign_as_only_signer(c.message, pair);
    ASSERT_FALSE(signed_tx.ok()) << c.name;
    EXPECT_EQ(signed_tx.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::solana
