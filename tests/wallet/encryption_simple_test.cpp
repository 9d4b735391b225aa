/*
 * Covers sealing a private key under a password, opening it again, and checking a password without
 * handing out the key. The tests seal a key into a record, often change one part of it, and pass
 * it to both decryption and verification, which must agree on what is malformed but differ in how
 * they report a wrong password. Key derivation is also tested by itself, as is the JSON form in
 * which records are written and read.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "runtime/runtime.hpp"
#include "solana/base64.hpp"
#include "utils/json/convert.hpp"
#include "wallet/encryption_simple.hpp"

namespace quorvel::wallet {
namespace {

// libsodium's least work: the record format and the checks are the same.
constexpr KeyDerivation kQuick{8, 1};
// The wrong password used further down differs from this one in its last letter alone.
constexpr const char* kPassword = "correct horse";

// The helpers wrap the asynchronous functions in block_on, so tests can use them like plain calls,
// with the password and the cheap derivation filled in.
class Encryption : public ::testing::Test {
 protected:
  static runtime::Result<EncryptedPrivateKey> encrypt(std::string_view key, std::string_view password = kPassword,
                                             KeyDerivation derivation = kQuick) {
    return runtime::block_on(encrypt_private_key(SecretText(key), SecretText(password), derivation));
  }
  static runtime::Result<SecretText> decrypt(const EncryptedPrivateKey& record, std::string_view password = kPassword) {
    return runtime::block_on(decrypt_private_key(record, SecretText(password)));
  }
  static runtime::Result<bool> verify(const EncryptedPrivateKey& record, std::string_view password = kPassword) {
    return runtime::block_on(verify_password(record, SecretText(password)));
  }
  // For tests about something other than encryption: it takes the value without checking, so it is
  // meant for inputs known to be accepted.
  static EncryptedPrivateKey sealed(std::string_view key = "5Kn0YONGgFrmajskPzSMa3qBJcZgGvK8VZJcN8SPZaxt2L0MwAw") {
    return encrypt(key).value();
  }

  // Lives as long as the test, so that the static helpers have a runtime to block on.
  runtime::ScopedRuntime runtime_;
};

TEST_F(Encryption, DecryptionGivesBackTheExactText) {
  // Spaces and the newline at the ends must survive, an empty key is allowed, and characters of
  // several bytes come back whole.
  for (const std::string& key : {std::string("5Kn0YONGgFrmajskPzSMa3qBJcZgGvK8VZJcN8SPZaxt2L0MwAw"),
                                std::string("  [1, 2, 3]\n"), std::string(""), std::string("cl\xc3\xa9 \xf0\x9f\x94\x91")}) {
    runtime::Result<EncryptedPrivateKey> record = encrypt(key);
    ASSERT_TRUE(record.ok()) << record.error();
    runtime::Result<SecretText> back = decrypt(*record);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->view(), key);
    EXPECT_EQ(verify(*record).value(), true);
  }
}

TEST_F(Encryption, RecordsCarryVersionDerivationSaltAndSealedKey) {
  const EncryptedPrivateKey record = sealed("");
  EXPECT_EQ(record.version, 2u);
  // Despite its name the field holds no hash of the password but the derivation and its cost,
  // which decryption needs to derive the same key again.
  EXPECT_EQ(record.password_hash, "v2:argon2id:m=8,t=1");
  EXPECT_EQ(solana::base64_decode(record.salt).value().size(), 16u);
  // An empty key: the 24-byte nonce and the 16-byte tag only.
  EXPECT_EQ(solana::base64_decode(record.encoded_key).value().size(), 40u);
  // The ciphertext is as long as the key: 24 + 3 + 16 = 43 bytes.
  EXPECT_EQ(solana::base64_decode(sealed("abc").encoded_key).value().size(), 43u);

  // The same key and password sealed a second time must give another salt and another sealed text,
  // while the derivation text, which depends on the cost alone, stays the same.
  const EncryptedPrivateKey again = sealed("");
  EXPECT_NE(again.salt, record.salt);
  EXPECT_NE(again.encoded_key, record.encoded_key);
  EXPECT_EQ(again.password_hash, record.password_hash);
}

TEST_F(Encryption, ModerateWorkIsTheDefault) {
  // Calls the function directly, since the helper would pass the cheap derivation. The default is
  // 262,144 KiB, that is 256 MiB, with three passes, so this test is much heavier than the others.
  // Decryption is not told the cost; it takes it from the record.
  runtime::Result<EncryptedPrivateKey> record =
      runtime::block_on(encrypt_private_key(SecretText("key"), SecretText(kPassword)));
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(record->password_hash, "v2:argon2id:m=262144,t=3");
  EXPECT_EQ(decrypt(*record).value().view(), "key");
}

TEST_F(Encryption, PasswordsNeedEightBytes) {
  // The limit counts bytes, although its message speaks of characters: four two-byte letters make
  // 8 and pass, three of them and an "a" make 7 and fail. That last literal is split because an
  // "a" directly after \xa9 would be read as another hex digit.
  struct Case {
    const char* password;
    bool accepted;
  } cases[] = {
      {"1234567", false}, {"12345678", true}, {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", true},
      {"\xc3\xa9\xc3\xa9\xc3\xa9" "a", false}, {"", false},
  };
  for (const Case& c : cases) {
    runtime::Result<EncryptedPrivateKey> record = encrypt("key", c.password);
    EXPECT_EQ(record.ok(), c.accepted) << c.password;
    if (!c.accepted) EXPECT_EQ(record.error(), "Password must be at least 8 characters") << c.password;
  }
}

TEST_F(Encryption, OtherVersionsAreRefusedBeforeThePassword) {
  // Versions on both sides of the current one are refused, and with the same message for a wrong
  // password, so the version is checked before the password has any say.
  for (std::uint32_t version : {1u, 3u, 0u}) {
    EncryptedPrivateKey record = sealed();
    record.version = version;
    const std::string expected = "Unsupported encryption version: " + std::to_string(version);
    EXPECT_EQ(decrypt(record).error(), expected);
    EXPECT_EQ(verify(record).error(), expected);
    EXPECT_EQ(decrypt(record, "wrong").error(), expected);
  }
}

// Changes of one byte that keep every text well formed.
TEST_F(Encryption, AWrongPasswordAndAnEditedRecordLookAlike) {
  const EncryptedPrivateKey record = sealed();
  // Works on a copy, so each case differs from the good record in one place.
  const auto edited = [&](auto edit) {
    EncryptedPrivateKey copy = record;
    edit(copy);
    return copy;
  };
  // Puts in "A", or "B" where an "A" already stands. The text therefore changes for certain and
  // remains valid Base64, and the failure comes from the authentication, not from decoding.
  const auto swap_char = [](std::string& text, std::size_t at) { text[at] = text[at] == 'A' ? 'B' : 'A'; };
  // Four Base64 characters carry three bytes, so the 24-byte nonce fills the first 32: offset 3
  // lies in it and offset 40 in the ciphertext. The 51-byte key gives 91 bytes in all and two
  // padding characters at the end; six from the end is still a digit, inside the 16-byte tag.
  struct Case {
    const char* name;
    EncryptedPrivateKey record;
    const char* password;
  } cases[] = {
      {"wrong password", record, "correct horsf"},
      {"ciphertext byte", edited([&](EncryptedPrivateKey& r) { swap_char(r.encoded_key, 40); }), kPassword},
      {"tag byte", edited([&](EncryptedPrivateKey& r) { swap_char(r.encoded_key, r.encoded_key.size() - 6); }),
       kPassword},
      {"nonce byte", edited([&](EncryptedPrivateKey& r) { swap_char(r.encoded_key, 3); }), kPassword},
      {"salt byte", edited([&](EncryptedPrivateKey& r) { swap_char(r.salt, 5); }), kPassword},
      {"more passes", edited([](EncryptedPrivateKey& r) { r.password_hash = "v2:argon2id:m=8,t=2"; }), kPassword},
      {"more memory", edited([](EncryptedPrivateKey& r) { r.password_hash = "v2:argon2id:m=16,t=1"; }), kPassword},
      // The same work, written otherwise: only the bound text tells it.
      {"derivation text", edited([](EncryptedPrivateKey& r) { r.password_hash = "v2:argon2id:m=08,t=1"; }),
       kPassword},
  };
  for (const Case& c : cases) {
    runtime::Result<SecretText> opened = decrypt(c.record, c.password);
    ASSERT_FALSE(opened.ok()) << c.name;
    // Decryption cannot tell a wrong password from an altered record, so both get this one
    // message. Verification turns the same outcome into a plain false instead of an error.
    EXPECT_EQ(opened.error(), "Invalid password") << c.name;
    runtime::Result<bool> verified = verify(c.record, c.password);
    ASSERT_TRUE(verified.ok()) << c.name << ": " << verified.error();
    EXPECT_FALSE(*verified) << c.name;
  }
}

TEST_F(Encryption, MalformedRecordsAreErrorsForBothDecryptionAndVerification) {
  const EncryptedPrivateKey record = sealed();
  // One byte less than the 24-byte nonce and the 16-byte tag need together.
  const std::string short_sealed = solana::base64_encode(solana::Bytes(39, 7));
  struct Case {
    const char* name;
    // Points at the text field to spoil, which lets one loop handle three different fields. A
    // 16-byte salt is 24 characters of Base64, two of them padding, so keeping 22 cuts off just
    // the padding.
    std::string EncryptedPrivateKey::*field;
    std::string value;
    std::string error;
  } cases[] = {
      {"salt of 15 bytes", &EncryptedPrivateKey::salt, solana::base64_encode(solana::Bytes(15, 1)),
       "Invalid salt format: 15 bytes, expected 16"},
      {"salt without padding", &EncryptedPrivateKey::salt, record.salt.substr(0, 22),
       "Invalid salt format: invalid length 22: not a multiple of 4"},
      {"salt in the URL alphabet", &EncryptedPrivateKey::salt, "-" + record.salt.substr(1),
       "Invalid salt format: invalid character '-' at offset 0"},
      {"sealed key shorter than nonce and tag", &EncryptedPrivateKey::encoded_key, short_sealed,
       "Invalid encoded key format: 39 bytes, fewer than a nonce and a tag (40)"},
      {"sealed key not Base64", &EncryptedPrivateKey::encoded_key, "!" + record.encoded_key.substr(1),
       "Invalid encoded key format: invalid character '!' at offset 0"},
      {"the replaced scheme", &EncryptedPrivateKey::password_hash, "v1:AAAAAAAAAAA=",
       "Unsupported key derivation: expected v2:argon2id:m=<KiB>,t=<passes>"},
      {"another algorithm", &EncryptedPrivateKey::password_hash, "v2:scrypt:m=8,t=1",
       "Unsupported key derivation: expected v2:argon2id:m=<KiB>,t=<passes>"},
      {"a sign before a number", &EncryptedPrivateKey::password_hash, "v2:argon2id:m=+8,t=1",
       "Unsupported key derivation: expected v2:argon2id:m=<KiB>,t=<passes>"},
      {"memory above 1 GiB", &EncryptedPrivateKey::password_hash, "v2:argon2id:m=1048577,t=3",
       "Unsupported key derivation: memory of 1048577 KiB is outside 8 to 1048576 KiB"},
      {"memory below the least", &EncryptedPrivateKey::password_hash, "v2:argon2id:m=7,t=1",
       "Unsupported key derivation: memory of 7 KiB is outside 8 to 1048576 KiB"},
      {"no passes", &EncryptedPrivateKey::password_hash, "v2:argon2id:m=8,t=0",
       "Unsupported key derivation: 0 passes is outside 1 to 4294967295"},
  };
  for (const Case& c : cases) {
    EncryptedPrivateKey broken = record;
    broken.*(c.field) = c.value;
    EXPECT_EQ(decrypt(broken).error(), c.error) << c.name;
    // Unlike a wrong password, a malformed record makes verification fail with an error, so
    // callers must not treat the two alike.
    EXPECT_EQ(verify(broken).error(), c.error) << c.name;
  }
}

TEST_F(Encryption, APlaintextThatIsNotUtf8OpensButDoesNotDecrypt) {
  // The bad byte follows "ok", at offset 2 counted from 0. Verification needs the authentication
  // to succeed and says true, while decryption also has to return text and refuses.
  const EncryptedPrivateKey record = sealed("ok\xff\xfe");
  runtime::Result<SecretText> opened = decrypt(record);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Invalid UTF-8 in decrypted key: invalid UTF-8 sequence at byte 2");
  EXPECT_EQ(verify(record).value(), true);
}

TEST_F(Encryption, DerivedKeysDependOnPasswordSaltAndWork) {
  const std::string salt = solana::base64_encode(solana::Bytes(16, 3));
  const std::string other_salt = solana::base64_encode(solana::Bytes(16, 4));
  // Copies the bytes out, because the derived key is a local that is gone once the lambda returns.
  const auto key = [](std::string_view password, const std::string& s, KeyDerivation d) {
    runtime::Result<EncryptionKey> k = derive_encryption_key(password, s, d);
    EXPECT_TRUE(k.ok()) << k.error();
    const auto bytes = k->bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  const auto base = key(kPassword, salt, kQuick);
  // Repeating the derivation must give the same key, or no stored record could be opened again.
  // Each line after it changes one input and expects a different key.
  EXPECT_EQ(base, key(kPassword, salt, kQuick));
  EXPECT_NE(base, key("correct horsf", salt, kQuick));
  EXPECT_NE(base, key(kPassword, other_salt, kQuick));
  EXPECT_NE(base, key(kPassword, salt, KeyDerivation{8, 2}));
}

TEST(EncryptedPrivateKeyJson, WritesCompactInFieldOrderAndReadsAnyOrder) {
  const EncryptedPrivateKey record{"c2VhbGVk", "v2:argon2id:m=8,t=1", "AAAAAAAAAAAAAAAAAAAAAA==", 2};
  const std::string text = utils::json::to_text(record);
  EXPECT_EQ(text,
            R"({"encoded_key":"c2VhbGVk","password_hash":"v2:argon2id:m=8,t=1","salt":"AAAAAAAAAAAAAAAAAAAAAA==","version":2})");
  // Covers what a reader must tolerate: fields in another order, an unknown field, spaces around
  // the object and, in the next text, a bare array whose values are taken by position.
  const std::string reordered =
      R"( {"version":2,"salt":"AAAAAAAAAAAAAAAAAAAAAA==","extra":{"x":[1,null]},"password_hash":"v2:argon2id:m=8,t=1","encoded_key":"c2VhbGVk"} )";
  const std::string as_array = R"(["c2VhbGVk","v2:argon2id:m=8,t=1","AAAAAAAAAAAAAAAAAAAAAA==",2])";
  for (const std::string& form : {text, reordered, as_array}) {
    runtime::Result<EncryptedPrivateKey> read = utils::json::from_text<EncryptedPrivateKey>(form);
    ASSERT_TRUE(read.ok()) << form << ": " << read.error();
    EXPECT_EQ(*read, record) << form;
  }
}

TEST(EncryptedPrivateKeyJson, FaultsNameTheirKeyAndPlace) {
  // Columns count from 1 and mark where the reader noticed the fault: a missing field at the
  // closing brace, character 51, and a repeated one at the end of its second key, character 32.
  // 4294967296 is 2^32, one more than a u32 holds.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"encoded_key":"a","password_hash":"b","version":2})", "missing field `salt` at line 1 column 51"},
      {R"({"encoded_key":"a","encoded_key":"a","password_hash":"b","salt":"c","version":2})",
       "duplicate field `encoded_key` at line 1 column 32"},
      {R"({"encoded_key":"a","password_hash":"b","salt":"c","version":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 62"},
      {R"({"encoded_key":"a","password_hash":"b","salt":"c","version":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 70"},
      {R"({"encoded_key":"a","password_hash":"b","salt":"c","version":"2"})",
       "invalid type: string \"2\", expected u32 at line 1 column 63"},
      {R"({"encoded_key":1,"password_hash":"b","salt":"c","version":2})",
       "invalid type: integer `1`, expected a string at line 1 column 16"},
      {R"(["a","b","c"])", "invalid length 3, expected struct EncryptedPrivateKey with 4 elements at line 1 column 13"},
      {"5", "invalid type: integer `5`, expected struct EncryptedPrivateKey at line 1 column 1"},
      {R"({"encoded_key":"a","password_hash":"b","salt":"c","version":2} x)", "trailing characters at line 1 column 64"},
      {"not json", "expected ident at line 1 column 2"},
  };
  for (const Case& c : cases) {
    runtime::Result<EncryptedPrivateKey> read = utils::json::from_text<EncryptedPrivateKey>(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace quorvel::wallet
