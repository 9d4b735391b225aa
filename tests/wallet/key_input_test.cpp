/*
 * Feeds a table of key texts to derive_public_key, public_key_from_private_key and
 * keypair_from_base58 and compares what each answers, be it a public key or an exact error text.
 * result_text and keypair_text turn the results into plain strings, so one table column can hold
 * either outcome. The accepted texts all begin with the same seed and therefore share one expected
 * public key. A second test signs a message with the pairs made from them, to show that they hold
 * the same signing key and not just the same public one.
 */
#include <string>

#include <gmock/gmock.h>

#include "solana/pubkey.hpp"
#include "wallet/key_input.hpp"

namespace quorvel::wallet {
namespace {

// RFC 8032's first key: its seed, the seed with its public key, the seed
// with a second half of sevens, and its public key.
constexpr const char* kSeed58 = "BbMQkQYZspmkytduTWvXEtc4mMURjsekJDvty2WtKeSb";
constexpr const char* kPair58 =
    "49W385L4rePHy6PAaQUovbD2aacgN4HsKXSMeUzRg4fmwXszN91JuMFrQRj3vMDpZuRF3ZknQBuRBoWQJEfXstMw";
constexpr const char* kForeignPair58 =
    "49W385L4rePHy6PAaQUovbD2aacgN4HsKXSMeUzRg4fmhWfHKjBHtUzSWMPEwxNFPE6bmPEX6jYUFwiryLpwg5XL";
constexpr const char* kPublic58 = "FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z";
constexpr const char* kSeedJson =
    "[157,97,177,157,239,253,90,96,186,132,74,244,146,236,44,196,68,73,197,105,123,50,105,25,112,59,172,3,28,174,127,"
    "96]";
constexpr const char* kPairJsonTail =
    ",215,90,152,1,130,177,10,183,213,75,254,211,201,100,7,58,14,225,114,243,218,166,35,37,175,2,26,104,247,7,81,26]";
// Base58 of 33 bytes of 0x01.
constexpr const char* k33Bytes58 = "JJEfe6DcPM2ziB2vfUWDV6aHVerXRGkv3TcyvJUNGHZz";

// Failures as result_text shows them.
constexpr const char* kUnsupported = "error: Unsupported private key format";
constexpr const char* kUnlockUnsupported =
    "error: Unsupported private key format. Supported: base58 string (32 or 64 bytes) or JSON array";

std::string pair_json() {
  std::string json = kSeedJson;
  // Dropping the closing bracket lets the tail, which opens with a comma, continue the same array:
  // 32 seed values, then the 32 values of the public key.
  json.pop_back();
  return json + kPairJsonTail;
}

// kSeedJson with its first element replaced.
std::string seed_json_starting(const std::string& first) { return "[" + first + std::string(kSeedJson).substr(4); }

std::string result_text(const runtime::Result<std::string>& r) { return r.ok() ? *r : "error: " + r.error(); }

// Signing returns a whole key pair, so its public key stands for it here; that makes the outcome
// comparable with the two functions that return text.
std::string keypair_text(std::string_view key) {
  runtime::Result<solana::Keypair> pair = keypair_from_base58(key);
  return pair.ok() ? solana::to_base58(pair->public_key()) : "error: " + pair.error();
}

std::string err(const std::string& text) { return "error: " + text; }

// Each column: the public key given, or "error: " and the error text.
struct Case {
  const char* name;
  std::string key;
  std::string derived;   // derive_public_key
  std::string unlocked;  // public_key_from_private_key
  std::string signing;   // keypair_from_base58
};

// Blanks around a JSON array are accepted by all three functions, while a blank or line break
// beside Base58 is refused by all three. Text of nothing but blanks counts as empty for
// public_key_from_private_key, whereas keypair_from_base58 tries to decode it and stops at byte 0.
TEST(KeyInput, EveryFormAndFaultAnswersByItsEntryPointsRules) {
  // JSON columns count from 1 and Base58 bytes from 0. In "[-1,97" the number ends at column 3 and
  // in "[1.0,97" at column 4; kSeed58 has 44 characters, so a line break behind it is byte 44.
  const Case cases[] = {
      {"seed in Base58", kSeed58, kPublic58, kPublic58, kPublic58},
      {"pair in Base58", kPair58, kPublic58, kPublic58, kPublic58},
      {"pair with a foreign second half", kForeignPair58, kPublic58, kPublic58, kPublic58},
      {"seed as JSON", kSeedJson, kPublic58, kPublic58, kPublic58},
      {"pair as JSON", pair_json(), kPublic58, kPublic58, kPublic58},
      {"JSON in blanks and a line break", std::string(" \n") + kSeedJson + "\n\t ", kPublic58, kPublic58, kPublic58},
      {"JSON with blanks inside", "[ 157 ,97" + std::string(kSeedJson).substr(7), kPublic58, kPublic58, kPublic58},
      {"blank before Base58", std::string(" ") + kSeed58, kUnsupported, kUnlockUnsupported,
       err("Failed to decode private key: provided string contained invalid character ' ' at byte 0")},
      {"line break after Base58", std::string(kSeed58) + "\n", kUnsupported, kUnlockUnsupported,
       err("Failed to decode private key: provided string contained invalid character '\\n' at byte 44")},
      {"empty", "", kUnsupported, err("Private key cannot be empty"),
       err("Invalid private key format: expected 32 or 64 bytes, got 0")},
      {"only blanks", "  \t", kUnsupported, err("Private key cannot be empty"),
       err("Failed to decode private key: provided string contained invalid character ' ' at byte 0")},
      {"Base58 of 33 bytes", k33Bytes58, kUnsupported, kUnlockUnsupported,
       err("Invalid private key format: expected 32 or 64 bytes, got 33")},
      {"JSON of three values", "[1,2,3]", err("Invalid keypair length in JSON: expected 32 or 64, got 3"),
       kUnlockUnsupported, err("Invalid private key format: expected 32 or 64 bytes, got 3")},
      {"JSON holding 256", seed_json_starting("256"), err("Invalid JSON array format"), kUnlockUnsupported,
       err("Invalid private key format: element 0 is not a byte value")},
      {"JSON holding -1", seed_json_starting("-1"), err("Invalid JSON array format"), kUnlockUnsupported,
       err("Invalid private key format: invalid value: integer `-1`, expected u64 at line 1 column 3")},
      {"JSON holding 1.0", seed_json_starting("1.0"), err("Invalid JSON array format"), kUnlockUnsupported,
       err("Invalid private key format: invalid type: floating point `1.0`, expected u64 at line 1 column 4")},
      {"JSON not closed", "[1,2", kUnsupported, kUnlockUnsupported,
       err("Invalid private key format: EOF while parsing a list at line 1 column 4")},
      {"JSON closed twice", "[1,2]]", err("Invalid JSON array format"), kUnlockUnsupported,
       err("Invalid private key format: trailing characters at line 1 column 6")},
      {"a JSON object", "{\"key\": 1}", kUnsupported, kUnlockUnsupported,
       err("Failed to decode private key: provided string contained invalid character '{' at byte 0")},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the other functions and the later rows run after a mismatch,
    // and the row's name tells which key text it was.
    EXPECT_EQ(result_text(derive_public_key(c.key)), c.derived) << c.name;
    EXPECT_EQ(result_text(public_key_from_private_key(c.key)), c.unlocked) << c.name;
    EXPECT_EQ(keypair_text(c.key), c.signing) << c.name;
  }
}

TEST(KeyInput, EveryAcceptedFormSignsAsTheSeed) {
  const solana::Keypair seed = keypair_from_base58(kSeed58).value();
  const solana::Bytes message{1, 2, 3};
  for (const std::string& key : {std::string(kPair58), std::string(kForeignPair58), std::string(kSeedJson), pair_json()}) {
    runtime::Result<solana::Keypair> pair = keypair_from_base58(key);
    ASSERT_TRUE(pair.ok()) << key << ": " << pair.error();
    // Ed25519 signatures are deterministic, so equal signatures over one message mean equal
    // signing keys. The public key enters the signature's hash as well, so using the foreign
    // second half of kForeignPair58 there would give a different result.
    EXPECT_EQ(pair->sign(message), seed.sign(message)) << key;
  }
}

}  // namespace
}  // namespace quorvel::wallet
